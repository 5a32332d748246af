#!/usr/bin/env python3
"""The zip for a course folder: built by the Windows build's course_zip target, unpacked into
a temporary folder, and checked as a school would unpack it beside start.swf.

usage: course_zip_test.py CMAKE BUILD_DIR VERSION BITS OBJDUMP [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

CMAKE = BUILD = VERSION = BITS = OBJDUMP = None
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "ole32.dll",
               "oleaut32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll", "version.dll"}


class CourseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result = subprocess.run([CMAKE, "--build", BUILD, "--target", "course_zip"],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError("course_zip failed:\n" + result.stdout + result.stderr)
        cls.zip = os.path.join(BUILD, "package", f"velmora-{VERSION}-course-win{BITS}.zip")
        cls.work = tempfile.mkdtemp(prefix="velmora-course-zip-")
        with zipfile.ZipFile(cls.zip) as z:
            cls.names = sorted(n for n in z.namelist() if not n.endswith("/"))
            z.extractall(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_laid_out_for_a_course_folder(self):
        # No folder of its own: unpacked into the course folder, beside start.swf.
        tops = {name.split("/")[0] for name in self.names}
        self.assertEqual(tops, {"start.exe", "ruffle", "README.txt"})
        ruffle = [name[len("ruffle/"):] for name in self.names if name.startswith("ruffle/")]
        self.assertIn("ruffle.js", ruffle)
        self.assertEqual(len([n for n in ruffle if n.endswith(".wasm")]), 2, ruffle)
        self.assertTrue(any(re.fullmatch(r"core\.ruffle\.[0-9a-f]+\.js", n) for n in ruffle))
        self.assertIn("LICENSE_MIT", ruffle)
        self.assertFalse([n for n in ruffle if n.endswith(".map")])

    def test_start_is_the_program_for_this_build_and_needs_only_windows_own_dlls(self):
        headers = subprocess.run([OBJDUMP, "-p", "-h", os.path.join(self.work, "start.exe")],
                                 capture_output=True, text=True, check=True).stdout
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertLessEqual(dlls, SYSTEM_DLLS)
        self.assertIn("(Windows GUI)", headers)
        self.assertIn("pei-x86-64" if BITS == "64" else "pei-i386", headers)
        self.assertNotIn(".debug_info", headers)  # stripped

    def test_readme_for_the_school(self):
        with open(os.path.join(self.work, "README.txt"), "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
        readme = text.decode("utf-8-sig")
        self.assertIn(f"Velmora {VERSION}", readme)
        self.assertIn(f"{BITS}-bit", readme)
        for part in ("ruffle\\", "start.swf", "webview2", "%LOCALAPPDATA%\\Velmora\\WebView2",
                     "/flash", "/ruffle", "папку курса"):
            self.assertIn(part, readme)
        self.assertNotIn("@", readme)


if __name__ == "__main__":
    CMAKE, BUILD, VERSION, BITS, OBJDUMP = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
