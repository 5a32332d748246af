// Plain 2D matrices for Ruffle's canvas renderer. It makes a DOMMatrix for every shape it draws
// and every shape of a mask, whether it uses it or not, hands it only to Path2D.addPath and
// CanvasPattern.setTransform (which read it as a dictionary: a to f, m11 to m42), sets and reads
// a to f and asks for its inverse. An engine's DOMMatrix is a few bytes on the script heap and
// more beside it, so the script engine sees no reason to collect them and a still movie's memory
// grows by the minute; these are all on the script heap, and go in its next young collection.
//
// They are DOMMatrixReadOnly to instanceof (the page's frame script notes them by their values)
// and read as one, as a 2D matrix: every member a dictionary read of a DOMMatrixInit reaches is
// their own. Anything else made with DOMMatrix (from a string, a 3D matrix) is the engine's.
(() => {
  "use strict";
  const Native = window.DOMMatrix;
  if (typeof Native !== "function") return;

  class Matrix {
    // Fields of their own, in front of the engine's accessors of the same names.
    a = 1; b = 0; c = 0; d = 1; e = 0; f = 0;

    constructor(init) {
      if (init === undefined) return;
      if (!(init instanceof Float64Array || init instanceof Float32Array || Array.isArray(init)) ||
          init.length !== 6)
        return new Native(init);
      this.a = +init[0]; this.b = +init[1]; this.c = +init[2];
      this.d = +init[3]; this.e = +init[4]; this.f = +init[5];
    }

    get m11() { return this.a; } set m11(v) { this.a = +v; }
    get m12() { return this.b; } set m12(v) { this.b = +v; }
    get m21() { return this.c; } set m21(v) { this.c = +v; }
    get m22() { return this.d; } set m22(v) { this.d = +v; }
    get m41() { return this.e; } set m41(v) { this.e = +v; }
    get m42() { return this.f; } set m42(v) { this.f = +v; }
    get m13() { return 0; } get m14() { return 0; } get m23() { return 0; } get m24() { return 0; }
    get m31() { return 0; } get m32() { return 0; } get m33() { return 1; } get m34() { return 0; }
    get m43() { return 0; } get m44() { return 1; }
    get is2D() { return true; }
    get isIdentity() {
      return this.a === 1 && this.b === 0 && this.c === 0 && this.d === 1 && this.e === 0 &&
             this.f === 0;
    }

    toFloat64Array() {
      return new Float64Array([this.a, this.b, 0, 0, this.c, this.d, 0, 0, 0, 0, 1, 0,
                               this.e, this.f, 0, 1]);
    }
    toFloat32Array() { return new Float32Array(this.toFloat64Array()); }
    toString() { return Native.fromMatrix(this).toString(); }
    toJSON() { return Native.fromMatrix(this).toJSON(); }

    // As the engine's: a matrix that cannot be inverted gives one of NaN.
    inverse() {
      const m = new Matrix();
      const det = this.a * this.d - this.b * this.c;
      if (!det || !Number.isFinite(det)) {
        m.a = m.b = m.c = m.d = m.e = m.f = NaN;
        return m;
      }
      m.a = this.d / det;
      m.b = -this.b / det;
      m.c = -this.c / det;
      m.d = this.a / det;
      m.e = (this.c * this.f - this.d * this.e) / det;
      m.f = (this.b * this.e - this.a * this.f) / det;
      return m;
    }
  }
  Object.setPrototypeOf(Matrix.prototype, Native.prototype);
  // fromMatrix, fromFloat64Array and the like: the engine's own.
  Object.setPrototypeOf(Matrix, Native);

  Object.defineProperty(window, "DOMMatrix", {value: Matrix, writable: true, configurable: true});
})();
