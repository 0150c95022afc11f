"""The page of 'zorp serve' in a headless browser, checked against the tool.

Run: /usr/bin/python3 tests/page/test_page.py ZORP_TOOL SOURCE_DIR
With ZORP_SCREENSHOT=docs/page.png it also saves the page after a conversion
(of ZORP_SCREENSHOT_SONG when given, else of a General-MIDI band made here).
Exits 77 (skipped) when the browser or its driver is not installed.
"""

import base64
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
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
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

    def shown(self, name):
        """The element of id `name`, once it shows."""
        return self.until(lambda d: d.find_element(By.ID, name).is_displayed() and d.find_element(By.ID, name))

    def overflow(self, element):
        """How far `element`'s content runs past its box, in pixels."""
        return self.driver.execute_script("return arguments[0].scrollWidth - arguments[0].clientWidth", element)

    def upload(self, path):
        self.by_id("song-file").send_keys(str(path))

    def upload_example(self):
        self.upload(SOURCE / "examples/example.mid")
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#tracks tbody tr"))

    def add_converter(self, name):
        Select(self.by_id("add-converter")).select_by_value(name)
        self.by_id("add").click()

    def set_input(self, element_id, value):
        # As a user types over a value (an emptied field would take its default back).
        field = self.by_id(element_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value)

    def in_view(self, element):
        return self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;", element)

    def convert_and_wait(self):
        before = self.driver.execute_script("return document.querySelectorAll('#history option').length")
        self.by_id("convert").click()
        self.until(lambda d: d.execute_script("return document.querySelectorAll('#history option').length") > before
                   or d.find_element(By.ID, "error").is_displayed()
                   or d.find_element(By.ID, "scope-error").is_displayed()
                   or d.find_elements(By.CSS_SELECTOR, ".field.invalid"))

    def picture_headings(self):
        texts = self.driver.find_elements(By.CSS_SELECTOR, "#picture svg text")
        return [t.text for t in texts if t.text.startswith("track ")]

    def downloaded(self, name):
        path = self.downloads / name
        self.until(lambda d: path.exists() and path.stat().st_size > 0)
        time.sleep(0.2)  # the browser renames its partial file into place
        return path.read_bytes()

    def test_conversion_matches_the_tool(self):
        self.upload_example()
        rows = [r.text for r in self.driver.find_elements(By.CSS_SELECTOR, "#tracks tbody tr")]
        # Instruments (none chosen by a program change here), the drums tag, the length in bars.
        self.assertEqual(rows[2], "3 Drums drums 10 96 8 4/4")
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
        # Next to the song, in view, and not in the conversion's box.
        error = self.shown("song-error")
        self.assertEqual(error.text, f"damaged.mid: {message}")
        self.assertTrue(self.in_view(error))
        self.assertFalse(self.by_id("error").is_displayed())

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
        # In words: the preset's 7 and 9 are grids, 16 takes every stage.
        self.assertEqual(values, {"startGrid": "1/16", "lengthGrid": "1/32", "lengthOffset": "-2", "ownStage": "all"})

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

    @unittest.skipUnless(os.environ.get("ZORP_SCREENSHOT"), "ZORP_SCREENSHOT names no file")
    def test_screenshot_on_a_general_midi_song(self):
        # ZORP_SCREENSHOT_SONG: a song of one's own; else a General-MIDI band made here.
        given = os.environ.get("ZORP_SCREENSHOT_SONG")
        song = pathlib.Path(given) if given else self.work / "gm_song.mid"
        if not given:
            subprocess.run([sys.executable, SOURCE / "scripts/make_gm_song.py", song], check=True)
        self.upload(song)
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#tracks tbody tr"))
        self.add_converter("quantizer")
        self.add_converter("roller")
        self.set_input("roller.velocityFactor", "80%")
        self.set_input("seed", "1")
        if not given:
            Select(self.by_id("picture-track")).select_by_value("5")
        self.set_input("bars", "1-4")
        self.convert_and_wait()
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#velocity-lane svg"))
        height = self.driver.execute_script("return document.body.scrollHeight")
        self.driver.set_window_size(1400, min(height + 120, 3000))
        try:
            self.driver.execute_script("window.scrollTo(0, 0)")
            self.driver.save_screenshot(os.environ["ZORP_SCREENSHOT"])
        finally:
            self.driver.set_window_size(1400, 1900)

    # --- a page that never misleads ---------------------------------------

    def test_field_words_errors_and_defaults_sit_next_to_their_field(self):
        self.upload_example()
        self.add_converter("quantizer")
        self.add_converter("roller")
        grid = Select(self.by_id("quantizer.startGrid"))
        self.assertEqual(grid.first_selected_option.text, "1/16 or 1/16 triplet")
        self.assertEqual(self.by_id("roller.rollKeys").get_attribute("value"), "38 Acoustic Snare, 40 Electric Snare")
        self.assertEqual(self.by_id("roller.velocityFactor").get_attribute("value"), "85%")
        self.assertEqual(self.by_id("roller.stampStage").get_attribute("type"), "checkbox")
        # The stage fields wait under "More".
        self.assertFalse(self.driver.execute_script(
            "return document.getElementById('quantizer.ownStage').checkVisibility()"))
        self.assertTrue(self.driver.execute_script(
            "return document.getElementById('quantizer.startGrid').checkVisibility()"))
        self.assertTrue(self.by_id("quantizer.lengthGrid").is_displayed())
        # No field name is clipped.
        self.driver.find_element(By.CSS_SELECTOR, "[data-converter=roller] details summary").click()
        for label in self.driver.find_elements(By.CSS_SELECTOR, ".field .name"):
            if label.is_displayed():
                self.assertLessEqual(self.overflow(label), 0, label.text)

        self.expected_failures = [r"/api/preset/write .* status of 400"]  # the server's check of the field
        self.set_input("roller.minVelocity", "abc")
        self.by_id("quantizer.lengthOffset").click()  # leaves the field
        error = self.until(lambda d: d.find_element(By.CSS_SELECTOR, "#roller\\.minVelocity ~ .field-error"))
        self.until(lambda d: error.is_displayed())
        self.assertIn("'abc' is not a whole number", error.text)
        self.assertTrue(self.in_view(error))
        # Emptying it restores the default.
        self.by_id("roller.minVelocity").clear()
        self.by_id("quantizer.lengthOffset").click()
        self.until(lambda d: self.by_id("roller.minVelocity").get_attribute("value") == "16")

        # Words convert as the tool reads them.
        grid.select_by_value("1/8T")
        self.set_input("roller.rollKeys", "snare")
        self.set_input("seed", "3")
        self.convert_and_wait()
        command = self.by_id("command").text
        self.assertIn("--set quantizer.startGrid=1/8T", command)
        out = self.work / "words.mid"
        tool = run_tool("convert", SOURCE / "examples/example.mid", out, "-c", "quantizer,roller", "--set",
                        "quantizer.startGrid=6", "--set", "roller.rollKeys=38", "--seed", "3")
        self.assertEqual(tool.returncode, 0, tool.stderr)
        self.by_id("download").click()
        self.assertEqual(self.downloaded("example-quantized-rolled.mid"), out.read_bytes())

    def test_a_failed_conversion_clears_the_result_and_edits_mark_it_out_of_date(self):
        self.upload_example()
        self.add_converter("quantizer")
        self.convert_and_wait()
        self.assertTrue(self.by_id("downloads").is_displayed())
        self.assertFalse(self.by_id("stale").is_displayed())
        self.set_input("quantizer.lengthOffset", "-3")
        self.until(lambda d: d.find_element(By.ID, "stale").is_displayed())
        # A conversion the engine refuses leaves no old result on screen.
        self.expected_failures = [r"/api/convert .* status of 400", r"/api/preset/write .* status of 400"]
        self.set_input("quantizer.lengthOffset", "99999")
        self.convert_and_wait()
        self.assertFalse(self.by_id("downloads").is_displayed())
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#picture svg, #summary li"), [])
        field = self.driver.find_element(By.CSS_SELECTOR, ".field.invalid")
        self.assertTrue(self.in_view(field))
        self.set_input("quantizer.lengthOffset", "0")

        # Each refusal sits at the input the engine's error names, in the
        # words of that input's label, not the tool's (--channels, quantizer.NAME).
        cases = [  # (input, value, where the error shows, its words)
            ("quantizer.lengthOffset", "99999", "#quantizer\\.lengthOffset ~ .field-error",
             "lengthOffset: 99999 is out of range"),
            ("quantizer.startGrid", "1/64", "#quantizer\\.startGrid ~ .field-error", "startGrid: '1/64' is not a grid"),
            ("quantizer.channels", "0", "#quantizer\\.channels ~ .field-error", "channels: there is no channel 0"),
            ("channels", "17", "#scope-error", "Channels: there is no channel 17"),
            ("track-scope", "9", "#scope-error", "Tracks: there is no track 9; the file has"),
        ]
        for input_id, value, where, words in cases:
            with self.subTest(input_id):
                if input_id == "quantizer.startGrid":  # a list: a word it does not offer is added as typed
                    self.driver.execute_script("setEditor(document.getElementById(arguments[0]), arguments[1])",
                                               input_id, value)
                else:
                    if not self.driver.execute_script("return arguments[0].checkVisibility()",
                                                      self.by_id(input_id)):  # under "More"
                        self.driver.find_element(By.CSS_SELECTOR, "[data-converter=quantizer] details summary").click()
                    self.set_input(input_id, value)
                self.convert_and_wait()
                shown = self.until(lambda d: d.find_element(By.CSS_SELECTOR, where).is_displayed()
                                   and d.find_element(By.CSS_SELECTOR, where))
                self.assertTrue(shown.text.startswith(words), shown.text)
                self.assertNotIn("--", shown.text)
                self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)
                self.assertTrue(self.in_view(shown))
                if input_id == "quantizer.startGrid":
                    self.driver.execute_script("setEditor(document.getElementById(arguments[0]), '1/16T')", input_id)
                elif input_id == "track-scope":
                    self.set_input(input_id, "1")
                else:
                    self.by_id(input_id).clear()

    def test_preset_errors_sit_next_to_the_presets_and_undo_takes_a_load_back(self):
        self.add_converter("roller")
        self.set_input("roller.minVelocity", "20")
        bad = self.work / "bad.json"
        bad.write_text('{"quantizer": {"startGrid": "1/64"}}')
        self.expected_failures = [r"/api/preset/read.* status of 400"]
        self.by_id("preset-file").send_keys(str(bad))
        error = self.shown("preset-error")
        self.assertIn("quantizer.startGrid: '1/64' is not a grid", error.text)
        self.assertTrue(self.in_view(error))
        self.assertFalse(self.by_id("error").is_displayed())

        self.by_id("preset-file").send_keys(str(SOURCE / "examples/presets/tighten.json"))
        self.until(lambda d: d.find_elements(By.ID, "quantizer.startGrid"))
        self.assertEqual(self.driver.find_elements(By.ID, "roller.minVelocity"), [])
        self.by_id("undo").click()
        self.assertEqual(self.driver.find_elements(By.ID, "quantizer.startGrid"), [])
        self.assertEqual(self.by_id("roller.minVelocity").get_attribute("value"), "20")
        # And after removing a converter.
        self.driver.find_element(By.CSS_SELECTOR, "[aria-label='remove roller']").click()
        self.assertEqual(self.driver.find_elements(By.ID, "roller.minVelocity"), [])
        self.by_id("undo").click()
        self.assertEqual(self.by_id("roller.minVelocity").get_attribute("value"), "20")

    def test_load_preset_is_reachable_by_keyboard(self):
        button = self.by_id("load-preset")
        self.assertEqual(button.tag_name, "button")
        self.driver.execute_script("window.opened = 0; document.getElementById('preset-file')"
                                   ".addEventListener('click', (e) => { window.opened++; e.preventDefault(); })")
        self.by_id("add").send_keys("")  # focus near it
        for _ in range(6):
            if self.driver.switch_to.active_element == button:
                break
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(self.driver.switch_to.active_element, button)
        button.send_keys(Keys.ENTER)
        self.assertEqual(self.driver.execute_script("return window.opened"), 1)

    def test_repairs_are_listed_one_a_line_and_strict_refuses_them(self):
        damaged = self.work / "cut.mid"
        damaged.write_bytes((SOURCE / "examples/example.mid").read_bytes()[:-5])
        self.upload(damaged)
        notice = self.shown("repairs")
        lines = [li.text for li in notice.find_elements(By.TAG_NAME, "li")]
        tool = run_tool("convert", damaged, self.work / "cut-out.mid", "-c", "quantizer")
        repaired = [l for l in tool_lines(tool.stderr) if ": repaired: " in l]
        self.assertEqual(lines, [l.removeprefix(f"{self.work}/") for l in repaired])
        self.assertEqual(len(lines), 2)
        self.assertIn("damaged", notice.text)
        self.expected_failures = [r"/api/song.* status of 400"]
        self.by_id("strict").click()
        error = self.shown("song-error")
        self.assertIn("refused by --strict", error.text)
        self.assertFalse(self.by_id("tracks").is_displayed())

    def test_the_picture_follows_what_was_converted(self):
        self.upload_example()
        self.add_converter("roller")  # only the drums change
        self.convert_and_wait()
        self.assertEqual([h.split(" · ")[0] for h in self.picture_headings()], ["track 3"])
        # Tracks chosen in the track list: only track 4, with the quantizer.
        self.driver.find_element(By.CSS_SELECTOR, "[aria-label='remove roller']").click()
        self.add_converter("quantizer")
        self.by_id("all-tracks").click()
        self.driver.find_element(By.CSS_SELECTOR, "input[data-track='4']").click()
        self.assertEqual(self.by_id("track-scope").get_attribute("value"), "4")
        self.convert_and_wait()
        self.assertFalse(self.by_id("error").is_displayed(), self.by_id("error").text)
        self.assertEqual([h.split(" · ")[0] for h in self.picture_headings()], ["track 4"])
        self.assertIn("--tracks 4", self.by_id("command").text)

    def test_a_resolution_other_than_the_songs_is_warned(self):
        self.upload_example()
        self.add_converter("phraser")
        self.driver.find_element(By.CSS_SELECTOR, "[data-converter=phraser] details summary").click()
        self.by_id("phraser.more").send_keys("resolution=480")
        self.convert_and_wait()
        warning = self.shown("warnings")
        tool = run_tool("convert", SOURCE / "examples/example.mid", self.work / "p.mid", "-c", "phraser",
                        "--set", "phraser.resolution=480")
        said = tool_lines(tool.stderr)[0].removeprefix(f"warning: {SOURCE / 'examples/example.mid'}: ")
        self.assertTrue(said.startswith("phraser.resolution is 480"), said)
        self.assertEqual(warning.text, said)

    def test_earlier_results_can_be_compared(self):
        self.upload_example()
        self.add_converter("quantizer")
        self.convert_and_wait()
        first = [li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#summary li")]
        Select(self.by_id("quantizer.startGrid")).select_by_value("1/4")
        self.convert_and_wait()
        second = [li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#summary li")]
        self.assertNotEqual(first, second)
        history = Select(self.by_id("history"))
        self.assertEqual(len(history.options), 2)
        history.select_by_index(1)
        self.assertEqual([li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#summary li")], first)

    def test_names_with_dots_and_dropped_songs(self):
        named = self.work / "J.S. Bach Prelude"
        shutil.copy(SOURCE / "examples/example.mid", named)
        self.upload(named)
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#tracks tbody tr"))
        self.add_converter("quantizer")
        self.convert_and_wait()
        self.assertEqual(self.by_id("download").get_attribute("download"), "J.S. Bach Prelude-quantized.mid")
        # A song dropped on the page: the chooser shows its name.
        data = base64.b64encode((SOURCE / "examples/example.mid").read_bytes()).decode()
        self.driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const drop = new DataTransfer();
            drop.items.add(new File([bytes], 'dropped song.mid', {type: 'audio/midi'}));
            document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: drop, bubbles: true}));
        """, data)
        self.until(lambda d: "dropped song.mid" in d.find_element(By.ID, "song-info").text)
        self.assertEqual(self.driver.execute_script("return document.getElementById('song-file').files[0].name"),
                         "dropped song.mid")

    def test_velocity_lane_zoom_and_bars_by_dragging(self):
        self.upload_example()
        self.add_converter("roller")
        self.convert_and_wait()
        lane = self.until(lambda d: d.find_element(By.CSS_SELECTOR, "#velocity-lane svg"))
        self.assertGreater(len(lane.find_elements(By.CSS_SELECTOR, "line.after")), 96)
        picture = self.driver.find_element(By.CSS_SELECTOR, "#picture svg")
        width = float(picture.get_attribute("width"))
        self.by_id("zoom-in").click()
        picture = self.driver.find_element(By.CSS_SELECTOR, "#picture svg")
        self.assertAlmostEqual(float(picture.get_attribute("width")), width * 1.5, places=1)
        self.by_id("zoom-fit").click()
        lane = self.until(lambda d: d.find_element(By.CSS_SELECTOR, "#velocity-lane svg"))
        lane_width = float(lane.get_attribute("width"))
        # From a quarter to a half of the lane: about bars 3 to 4 of 8.
        ActionChains(self.driver).move_to_element_with_offset(lane, int(-lane_width / 4) + 5, 0).click_and_hold() \
            .move_by_offset(int(lane_width / 4) - 10, 0).release().perform()
        self.until(lambda d: d.find_element(By.ID, "bars").get_attribute("value") == "3-4")
        self.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#picture svg"))

    def test_nothing_sticks_out_at_390_pixels(self):
        self.driver.set_window_size(390, 900)
        try:
            self.upload_example()
            self.add_converter("quantizer")
            self.add_converter("roller")
            for summary in self.driver.find_elements(By.CSS_SELECTOR, "details summary"):
                summary.click()
            self.convert_and_wait()
            sticking = self.driver.execute_script("""
                const out = [];
                for (const section of document.querySelectorAll('section')) {
                  const edge = section.getBoundingClientRect().right + 0.5;
                  for (const e of section.querySelectorAll('*')) {
                    if (!e.getClientRects().length) continue;
                    if (e.closest('.table-scroll, #picture, #velocity-lane, pre')) continue;
                    if (e.getBoundingClientRect().right > edge) out.push(e.tagName + '#' + e.id + '.' + e.className);
                  }
                }
                return out;""")
            self.assertEqual(sticking, [])
            scroller = self.driver.find_element(By.CSS_SELECTOR, ".table-scroll")
            self.assertGreater(self.overflow(scroller), 0)
            self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), 390)
        finally:
            self.driver.set_window_size(1400, 1900)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    TOOL, SOURCE = str(pathlib.Path(sys.argv[1]).resolve()), pathlib.Path(sys.argv[2]).resolve()
    if not (CHROMIUM and CHROMEDRIVER):
        print("chromium or chromedriver is not installed; skipped")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
