"""velmora-cfg report as a teacher sees it: the page rendered by Debian's headless Chromium, on
screen (a screenshot) and printed (a PDF).

usage: report_render_test.py VELMORA_CFG [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CFG = None
WIDTH, HEIGHT = 900, 3000
BAR = (0x3A, 0x6F, 0xB0)


def chromium(*args):
    """Runs headless Chromium with a profile of its own, away from the network."""
    profile = tempfile.mkdtemp(prefix="velmora-chromium-")
    try:
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile, *args]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        result = subprocess.run(command, capture_output=True, text=True, timeout=120,
                                env=dict(os.environ, LANG="C.UTF-8"))
        if result.returncode != 0:
            raise AssertionError("chromium failed: " + result.stderr)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def pixels(png):
    """The screenshot as rows of RGB triples."""
    raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    return width, height, [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])
                            for x in range(width)] for y in range(height)]


def near(colour, expected, tolerance=12):
    return all(abs(a - e) <= tolerance for a, e in zip(colour, expected))


class Report(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmora-report-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.classroom = os.path.join(self.dir, "5a")
        # Two pupils' course folders, as copied from their PCs; one named in Cyrillic.
        records = {"pc01": ["1;2;5^a;да", "2;1;7"],
                   "Петрова Аня": ["1;2;4;да", "3;3;x;y;<z>"]}
        for pupil, saved in records.items():
            os.makedirs(os.path.join(self.classroom, pupil, "data"))
            for record in saved:
                subprocess.run([CFG, "--file", os.path.join(self.classroom, pupil, "data",
                                                            "res.cfg"), "save-result", record],
                               check=True)
        self.page = os.path.join(self.dir, "report.html")
        subprocess.run([CFG, "report", "--lang", "ru", "-o", self.page, self.classroom],
                       check=True)
        with open(self.page, encoding="utf-8") as f:
            self.html = f.read()

    def test_the_page_needs_nothing_from_outside(self):
        for pattern in (r"\b(src|href|action|data)\s*=", r"url\(", r"@import", r"<script",
                        r"<link", r"<iframe", r"<object", r"<img", r"https?:", r"//"):
            self.assertIsNone(re.search(pattern, self.html, re.I), pattern)
        self.assertIn("&lt;z&gt;", self.html)  # a pupil's answer is text, never markup

    def test_rendered_on_screen_one_chart_per_question(self):
        shot = os.path.join(self.dir, "report.png")
        chromium(f"--window-size={WIDTH},{HEIGHT}", "--hide-scrollbars",
                 "--screenshot=" + shot, "file://" + self.page)
        width, height, rows = pixels(shot)
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        # The page ends well within the window and stays within its width.
        inked = [y for y, row in enumerate(rows) if any(not near(p, (255, 255, 255)) for p in row)]
        self.assertTrue(inked)
        self.assertLess(inked[-1], HEIGHT - 100)
        self.assertGreater(inked[-1], 600)
        # Bars: runs of rows holding the bar colour; charts: groups of bars close together.
        bar_rows = [y for y, row in enumerate(rows) if sum(near(p, BAR) for p in row) > 20]
        bars, charts = [], []
        for y in bar_rows:
            if bars and y == bars[-1][1] + 1:
                bars[-1][1] = y
            else:
                bars.append([y, y])
        for top, bottom in bars:
            if charts and top - charts[-1][-1][1] < 12:
                charts[-1].append((top, bottom))
            else:
                charts.append([(top, bottom)])
        # Questions 1.1 (answers 5 and 4), 1.2 (да twice), 2.1, 3.1, 3.2, 3.3.
        self.assertEqual([len(c) for c in charts], [2, 1, 1, 1, 1, 1])
        # A bar's length is its share of the class: "да", given by both pupils, is twice as long
        # as the answers given once.
        lengths = [sum(near(p, BAR) for p in rows[(top + bottom) // 2]) for top, bottom in bars]
        once = lengths[:2] + lengths[3:]
        self.assertTrue(all(abs(l - once[0]) <= 2 for l in once), lengths)
        self.assertLessEqual(abs(lengths[2] - 2 * once[0]), 3, lengths)

    def test_printed_on_a4_with_both_pupils_and_every_record(self):
        pdf = os.path.join(self.dir, "report.pdf")
        chromium("--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + self.page)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True,
                              check=True).stdout
        self.assertRegex(info, r"Page size:\s+595\.\d+ x 841\.\d+ pts|Page size:.*\(A4\)")
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                              text=True, check=True).stdout
        for shown in ("Результаты класса", "pc01", "Петрова Аня", "Ответы: pc01",
                      "Ответы: Петрова Аня", "Урок 1", "Урок 2", "Урок 3", "не пройден",
                      "Урок 1, вопрос 1", "Урок 1, вопрос 2", "Урок 2, вопрос 1",
                      "Урок 3, вопрос 1", "Урок 3, вопрос 2", "Урок 3, вопрос 3", "да", "<z>"):
            self.assertIn(shown, text)
        # Each pupil's row of the lessons table: done, done or not, in the lessons' order.
        self.assertRegex(text, r"pc01\s+✓\s*2\s+✓\s*1\s+не пройден")
        self.assertRegex(text, r"Петрова Аня\s+✓\s*2\s+не пройден\s+✓\s*3")
        # The charts' labels and counts print too.
        self.assertRegex(text, r"Урок 1, вопрос 2\s+да\s+2\s")


if __name__ == "__main__":
    CFG = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
