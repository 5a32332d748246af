#!/usr/bin/env python3
"""The Debian package: built with cpack from the build tree, unpacked into a temporary root
with dpkg-deb, and its programs run from there (the course under Xvfb, as a pupil runs it).

usage: package_test.py CPACK BUILD_DIR E2E_TOOL [unittest args]
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_test  # noqa: E402  the harness: Xvfb, course folders, waits

CPACK = BUILD = TOOL = None


class Package(e2e_test.DesktopTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="velmora-package-")
        result = subprocess.run([CPACK, "-G", "DEB", "--config",
                                 os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.work],
                                capture_output=True, text=True, timeout=480)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        debs = glob.glob(os.path.join(cls.work, "velmora_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"not one package: {debs}\n{result.stdout}")
        cls.deb = debs[0]
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=120)
        cls.bin = os.path.join(cls.root, "usr", "bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True,
                              text=True, check=True).stdout.strip()

    def installed(self, *path):
        return os.path.join(self.root, "usr", *path)

    def test_control_fields_and_dependencies(self):
        self.assertEqual(self.field("Package"), "velmora")
        self.assertEqual(self.field("Version"), "1.0.0")
        self.assertRegex(os.path.basename(self.deb), r"^velmora_1\.0\.0_[a-z0-9]+\.deb$")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # From the libraries the programs link, and the sound elements of the web engine.
        for package in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libstdc++6",
                        "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good"):
            self.assertIn(package, depends)

    def test_lintian_finds_no_error_and_no_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/setup installs it)")
        result = subprocess.run(["lintian", self.deb], capture_output=True, text=True,
                                timeout=300)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], result.stdout + result.stderr)

    def test_copyright_changelog_and_maintainer(self):
        self.assertEqual(self.field("Maintainer"), "Velmora developers <velmora@example.org>")
        with open(self.installed("share", "doc", "velmora", "copyright")) as f:
            copyright = f.read()
        for text in ("Files: usr/share/velmora/ruffle/*", "Ruffle LLC", "License: Apache-2.0 or MIT",
                     "/usr/share/common-licenses/Apache-2.0", "Permission is hereby granted",
                     "Upstream-Name: velmora"):
            self.assertIn(text, copyright)
        with gzip.open(self.installed("share", "doc", "velmora", "changelog.gz"), "rt") as f:
            changelog = f.read()
        self.assertTrue(changelog.startswith("velmora (1.0.0) "), changelog)
        self.assertIn(" -- Velmora developers <velmora@example.org>  ", changelog)

    def test_files_where_the_system_finds_them(self):
        for program in ("velmora", "velmora-cfg", "velmora-check", "velmora-transform"):
            self.assertTrue(os.access(self.installed("bin", program), os.X_OK), program)
            with gzip.open(self.installed("share", "man", "man1", program + ".1.gz"), "rt") as f:
                self.assertTrue(f.read().startswith(".TH " + program.upper() + " 1"), program)
        self.assertFalse(os.path.exists(self.installed("bin", "start")))
        self.assertTrue(os.path.isfile(self.installed("share", "velmora", "ruffle", "ruffle.js")))
        self.assertTrue(glob.glob(self.installed("share", "velmora", "ruffle", "*.wasm")))
        self.assertTrue(os.path.isfile(self.installed("share", "velmora", "demo", "start.swf")))
        self.assertFalse(glob.glob(self.installed("share", "velmora", "demo", "data", "res.cfg")))
        icons = self.installed("share", "icons", "hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", "velmora.svg")))
        for size in (16, 24, 32, 48, 64, 128, 256):
            with open(os.path.join(icons, f"{size}x{size}", "apps", "velmora.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", size)

    def test_desktop_entry_opens_a_start_swf_with_velmora(self):
        entry = self.installed("share", "applications", "velmora.desktop")
        if shutil.which("desktop-file-validate"):
            result = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=velmora %f", lines)
        # In the applications menu: started so, with no file, it asks for the course folder.
        self.assertIn("Name=Velmora", lines)
        self.assertFalse([line for line in lines if line.startswith("NoDisplay")])
        self.assertIn("Icon=velmora", lines)
        mime = [line for line in lines if line.startswith("MimeType=")]
        self.assertEqual(len(mime), 1)
        self.assertIn("application/x-shockwave-flash", mime[0].split("=", 1)[1].split(";"))

    def test_help_and_version_need_no_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for args, expected in ((["--version"], "velmora 1.0.0\n"),
                               (["--help"], "Usage: velmora [--trace] [COURSE]\n")):
            result = subprocess.run([self.installed("bin", "velmora"), *args], env=env,
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.startswith(expected), result.stdout)
        for program in ("velmora-cfg", "velmora-check", "velmora-transform"):
            result = subprocess.run([self.installed("bin", program), "--help"], env=env,
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, program)

    def test_the_installed_program_plays_a_course_named_on_its_command_line(self):
        course = self.course(("roundtrip", "7", "1024"), start=self.installed("bin", "velmora"))
        # As the desktop entry starts it: the course's start.swf, from another folder.
        course.run("--trace", os.path.join(course.folder, "start.swf"), cwd="/")
        self.assertEqual(course.wait_exit(), 0, course.output())
        self.assertEqual(course.results(), "7^1-2;7^2-yes;7^3-;")
        # Ruffle's WebAssembly came from the module in the page's process, as in the build tree.
        self.assertTrue(glob.glob(self.installed("lib", "**", "velmora", "page-process",
                                                 "velmora-page.so"),
                                  recursive=True))
        self.assertNotRegex(course.output(), r'load "/ruffle/[^"]*\.wasm"')
        result = subprocess.run([self.installed("bin", "velmora-cfg"), "export", course.folder],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(course.folder + "/data/res.cfg,7,1,2,\n", result.stdout)

    def test_the_installed_demo_course_plays_from_a_copy(self):
        folder = tempfile.mkdtemp(prefix="velmora-demo-")
        self.addCleanup(shutil.rmtree, folder, True)
        demo = os.path.join(folder, "demo")
        shutil.copytree(self.installed("share", "velmora", "demo"), demo)
        course = e2e_test.Course(self, start=self.installed("bin", "velmora"))
        self.addCleanup(course.stop)
        course.run("--trace", demo, cwd=folder)
        self.main_window()
        e2e_test.until("the demo course's movie", lambda: 'load "/course/start.swf"'
                       in course.output())
        self.assertNotIn("refused", course.output())

    def test_each_user_plays_a_copy_of_the_installed_demo(self):
        installed = self.installed("share", "velmora", "demo")
        course = e2e_test.Course(self, start=self.installed("bin", "velmora"))
        self.addCleanup(course.stop)
        course.run("--trace", installed, cwd="/")
        self.main_window()
        e2e_test.until("the demo course's movie", lambda: 'load "/course/start.swf"'
                       in course.output())
        copy = os.path.join(self.data_home, "velmora", "demo")
        self.assertTrue(os.path.isfile(os.path.join(copy, "start.swf")))
        course.process.terminate()
        self.assertEqual(course.wait_exit(), 0, course.output())
        # The size went to the user's copy; the installation got nothing.
        self.assertTrue(os.path.isfile(os.path.join(copy, "data", "res.cfg")))
        self.assertFalse(os.path.exists(os.path.join(installed, "data", "res.cfg")))
        self.assertEqual(sorted(os.listdir(os.path.join(self.data_home, "velmora"))), ["demo"])


if __name__ == "__main__":
    CPACK, BUILD, TOOL = (os.path.abspath(a) for a in sys.argv[1:4])
    e2e_test.TOOL = TOOL
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
