"""The page of 'zorp serve' in a headless browser, checked against the tool.

Run: /usr/bin/python3 tests/page/test_page.py ZORP_TOOL SOURCE_DIR
With ZORP_SCREENSHOT=docs/page.png it also saves the page after a conversion.
Exits 77 (skipped) when the browser or its driver is not installed.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    sys.exit(77)

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
TOOL = SOURCE = None
WAIT = 20  # seconds any one step may take


def run_tool(*args, cwd=None):
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=60)


def tool_lines(stderr):
    """The tool's messages without their "zorp: " prefix."""
    return [line.removeprefix("zorp: ") for line in stderr.splitlines()]


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="zorp-page-"))
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.server = subprocess.Popen([TOOL, "serve", "--port", "0"], stdout=subprocess.PIPE, text=True)
        first = cls.server.stdout.readline()
        match = re.search(r"(http://\S+/)", first)
        if not match:
            cls.server.kill()
            raise RuntimeError("zorp serve printed no address: " + first)
        cls.url = match.group(1)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1900",
                         "--autoplay-policy=no-user-gesture-required", "--no-proxy-server"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": str(cls.downloads),
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.terminate()
        cls.server.wait(timeout=WAIT)
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.expected_failures = []
        self.driver.get(self.url)
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#add-converter option"))
        for f in self.downloads.iterdir():
            f.unlink()

    def tearDown(self):
        # A refusal the test asks for is logged as a failed load; nothing else may be.
        severe = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        unexpected = [m for m in severe if not any(re.search(p, m) for p in self.expected_failures)]
        self.assertEqual(unexpected, [], "the browser console reported errors")

    def until(self, condition):
        return WebDriverWait(self.driver, WAIT).until(condition)

    def by_id(self, name):
        return self.driver.find_element(By.ID, name)

    def upload(self, path):
        self.by_id("song-file").send_keys(str(path))

    def upload_example(self):
        self.upload(SOURCE / "examples/example.mid")
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#tracks tbody tr"))

    def add_converter(self, name):
        Select(self.by_id("add-converter")).select_by_value(name)
        self.by_id("add").click()

    def set_input(self, element_id, value):
        field = self.by_id(element_id)
        field.clear()
        field.send_keys(value)

    def downloaded(self, name):
        path = self.downloads / name
        self.until(lambda d: path.exists() and path.stat().st_size > 0)
        time.sleep(0.2)  # the browser renames its partial file into place
        return path.read_bytes()

    def test_conversion_matches_the_tool(self):
        self.upload_example()
        rows = [r.text for r in self.driver.find_elements(By.CSS_SELECTOR, "#tracks tbody tr")]
        self.assertEqual(rows[2], "3 Drums 10 96 4/4")
        self.add_converter("quantizer")
        self.add_converter("roller")
        self.set_input("roller.velocityFactor", "0.5")
        self.set_input("seed", "42")
        Select(self.by_id("picture-track")).select_by_value("3")
        self.by_id("convert").click()
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#summary li"))

        out = self.work / "tool.mid"
        tool = run_tool("convert", SOURCE / "examples/example.mid", out, "-c", "quantizer,roller",
                        "--set", "roller.velocityFactor=0.5", "--seed", "42")
        self.assertEqual(tool.returncode, 0, tool.stderr)
        summary = [li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#summary li")]
        self.assertEqual(summary, [line for line in tool_lines(tool.stderr) if line.startswith("track ")])
        headings = [t.text for t in self.driver.find_elements(By.CSS_SELECTOR, "#picture svg text")
                    if t.text.startswith("track ")]
        self.assertEqual(len(headings), 1)
        self.assertTrue(headings[0].startswith("track 3 · Drums"), headings)

        if os.environ.get("ZORP_SCREENSHOT"):
            self.driver.execute_script("document.getElementById('chain-section').scrollIntoView()")
            self.driver.save_screenshot(os.environ["ZORP_SCREENSHOT"])

        link = self.by_id("download")
        self.assertEqual(link.get_attribute("download"), "example-quantized-rolled.mid")
        link.click()
        self.assertEqual(self.downloaded("example-quantized-rolled.mid"), out.read_bytes())

        # The command line the page shows does the same, as the shell reads it.
        shutil.copy(SOURCE / "examples/example.mid", self.work / "example.mid")
        shell = subprocess.run(["bash", "-c", self.by_id("command").text], cwd=self.work, capture_output=True,
                               env={**os.environ, "PATH": f"{pathlib.Path(TOOL).parent}:{os.environ['PATH']}"})
        self.assertEqual(shell.returncode, 0, shell.stderr)
        self.assertEqual((self.work / "example-quantized-rolled.mid").read_bytes(), out.read_bytes())

    def test_damaged_file_shows_the_tools_message(self):
        damaged = self.work / "damaged.mid"
        data = bytearray((SOURCE / "examples/example.mid").read_bytes())
        data[8:10] = b"\x00\x07"  # format 7
        damaged.write_bytes(data)
        tool = run_tool("convert", damaged, self.work / "never.mid", "-c", "quantizer")
        self.assertNotEqual(tool.returncode, 0)
        message = tool_lines(tool.stderr)[0].removeprefix(f"{damaged}: ")
        self.expected_failures = [r"/api/song\?name=damaged\.mid .* status of 400"]
        self.upload(damaged)
        error = self.until(lambda d: d.find_element(By.ID, "error").is_displayed() and d.find_element(By.ID, "error"))
        self.assertEqual(error.text, f"damaged.mid: {message}")

    def test_playback_starts_and_stops_before_and_after(self):
        self.upload_example()
        self.add_converter("doubler")
        self.by_id("convert").click()
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#summary li"))
        play = self.by_id("play")
        for version in ("before", "after"):
            self.driver.find_element(By.CSS_SELECTOR, f"input[name=version][value={version}]").click()
            play.click()
            self.until(lambda d: d.find_element(By.ID, "bar-now").text.startswith("bar "))
            self.assertEqual(play.text, "Stop")
            play.click()
            self.assertEqual(play.text, "Play")
            self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)

    def test_rendered_audio_plays_before_and_after_from_the_same_second(self):
        if not self.driver.execute_script("return fetch('/api/soundfont').then(r => r.json())")["soundFont"]:
            self.skipTest("no General-MIDI SoundFont installed")
        self.upload_example()
        self.add_converter("quantizer")
        self.by_id("convert").click()
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#picture svg"))
        self.set_input("from-bar", "3")
        self.by_id("play").click()
        audio = lambda: self.driver.execute_script(
            "const a = document.getElementById('audio');"
            "const h = document.getElementById('playhead');"
            "return {time: a.currentTime, paused: a.paused, src: a.src, head: h ? Number(h.getAttribute('x1')) : null}")
        self.until(lambda d: not audio()["paused"] and audio()["head"] is not None)
        start = audio()
        self.assertGreaterEqual(start["time"], 3.5, "play starts at bar 3 (bars of 2.4 s)")
        self.until(lambda d: audio()["head"] > start["head"])  # the playhead moves
        before_src = audio()["src"]
        self.driver.find_element(By.CSS_SELECTOR, "input[name=version][value=after]").click()
        self.until(lambda d: audio()["src"] != before_src and not audio()["paused"])
        switched = audio()
        self.assertGreaterEqual(switched["time"], start["time"], "the after version plays on from the same second")
        self.by_id("play").click()
        self.until(lambda d: audio()["paused"])
        self.assertEqual(self.by_id("play").text, "Play")
        self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)
        self.assertIn("FluidR3_GM.sf2", self.by_id("sound-note").text)

    def test_preset_loads_into_the_inputs_and_saves_as_the_tool_reads_it(self):
        self.by_id("preset-file").send_keys(str(SOURCE / "examples/presets/tighten.json"))
        self.until(lambda d: d.find_elements(By.ID, "quantizer.startGrid"))
        values = {name: self.by_id(f"quantizer.{name}").get_attribute("value")
                  for name in ("startGrid", "lengthGrid", "lengthOffset", "ownStage")}
        self.assertEqual(values, {"startGrid": "7", "lengthGrid": "9", "lengthOffset": "-2", "ownStage": "16"})

        self.set_input("quantizer.lengthOffset", "-3")
        self.by_id("save-preset").click()
        saved = self.work / "saved.json"
        saved.write_bytes(self.downloaded("tighten.json"))
        example = SOURCE / "examples/example.mid"
        by_page = run_tool("convert", example, self.work / "a.mid", "-p", saved)
        by_hand = run_tool("convert", example, self.work / "b.mid", "-p", SOURCE / "examples/presets/tighten.json",
                           "--set", "quantizer.lengthOffset=-3")
        self.assertEqual((by_page.returncode, by_hand.returncode), (0, 0), by_page.stderr + by_hand.stderr)
        self.assertEqual((self.work / "a.mid").read_bytes(), (self.work / "b.mid").read_bytes())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    TOOL, SOURCE = str(pathlib.Path(sys.argv[1]).resolve()), pathlib.Path(sys.argv[2]).resolve()
    if not (CHROMIUM and CHROMEDRIVER):
        print("chromium or chromedriver is not installed; skipped")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
