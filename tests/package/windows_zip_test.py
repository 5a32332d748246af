#!/usr/bin/env python3
"""The Windows zip: built with cpack from the windows build tree, unpacked into a temporary
folder, and its programs run from there under Wine.

usage: windows_zip_test.py CPACK BUILD_DIR VERSION WINE_RUN MAKE_DEMO OBJDUMP [unittest args]
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

CPACK = BUILD = VERSION = WINE_RUN = MAKE_DEMO = OBJDUMP = None
PROGRAMS = ("start.exe", "velmora-check.exe", "velmora-cfg.exe", "velmora-transform.exe")
# What every Windows has; anything else would have to travel in the zip.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "ole32.dll",
               "oleaut32.dll", "advapi32.dll", "shell32.dll", "comdlg32.dll", "comctl32.dll",
               "shlwapi.dll", "version.dll"}


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-zip-")
        result = subprocess.run([CPACK, "-G", "ZIP", "--config",
                                 os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.work],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        zips = glob.glob(os.path.join(cls.work, "*.zip"))
        if len(zips) != 1:
            raise AssertionError(f"not one zip: {zips}\n{result.stdout}")
        cls.zip = zips[0]
        cls.top = f"velmora-{VERSION}-windows"
        cls.unpacked = os.path.join(cls.work, "unpacked")
        with zipfile.ZipFile(cls.zip) as z:
            cls.names = z.namelist()
            z.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, cls.top)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def wine(self, program, *args, cwd):
        return subprocess.run([WINE_RUN, program, *args], cwd=cwd, capture_output=True,
                              text=True, timeout=90)

    def test_name_and_listing(self):
        self.assertEqual(os.path.basename(self.zip), self.top + ".zip")
        self.assertEqual(sorted(self.names),
                         sorted(f"{self.top}/{name}" for name in PROGRAMS + ("README.txt",)))

    def test_programs_need_only_windows_own_dlls(self):
        for program in PROGRAMS:
            headers = subprocess.run([OBJDUMP, "-p", os.path.join(self.folder, program)],
                                     capture_output=True, text=True, check=True).stdout
            dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
            self.assertIn("kernel32.dll", dlls, program)
            self.assertLessEqual(dlls, SYSTEM_DLLS, program)
            # No console window behind the pupil's; the tools are for a command prompt.
            subsystem = "Windows GUI" if program == "start.exe" else "Windows CUI"
            self.assertIn(f"({subsystem})", headers, program)

    def test_readme_for_the_schools_it(self):
        with open(os.path.join(self.folder, "README.txt"), "rb") as f:
            raw = f.read()
        # Notepad of older Windows needs the mark to read the Russian half as UTF-8.
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        text = raw.decode("utf-8-sig")
        self.assertTrue(text.startswith(f"Velmora {VERSION} for Windows"), text[:80])
        for program in PROGRAMS:
            self.assertGreaterEqual(text.count(program), 2, program)
        for phrase in ("beside start.swf", "velmora-check.exe COURSE", "velmora-check.exe КУРС",
                       "Не установлен Flash Player. Необходимо произвести установку!"):
            self.assertIn(phrase, text)

    def test_check_and_cfg_run_from_the_unpacked_folder(self):
        course = os.path.join(self.work, "course")
        result = self.wine(MAKE_DEMO, "course", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(course, "start.swf")))
        check = os.path.join(self.folder, "velmora-check.exe")

        result = self.wine(check, "course", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("start.swf: SWF 8", result.stdout)
        self.assertIn("\n2 movies, nothing needs attention", result.stdout)
        # The same course with its lesson gone: the checker really read the movies.
        os.remove(os.path.join(course, "data", "demo1.swf"))
        result = self.wine(check, "course", cwd=self.work)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn('! loadMovieNum "data\\demo1.swf": missing', result.stdout)

        result = self.wine(os.path.join(self.folder, "velmora-cfg.exe"), "--version",
                           cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), f"velmora-cfg {VERSION}")


if __name__ == "__main__":
    CPACK, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
    VERSION = sys.argv[3]
    WINE_RUN, MAKE_DEMO, OBJDUMP = (os.path.abspath(a) for a in sys.argv[4:7])
    unittest.main(argv=[sys.argv[0]] + sys.argv[7:], verbosity=2)
