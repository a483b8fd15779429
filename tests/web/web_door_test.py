"""The web door end to end: websocketd on loopback serves the page (share/web, with
Debian's xterm.js) and runs quandrix-node web once per connection; a real headless
Chromium plays. The page's secret binds a name on the first visit, the next visit goes
straight in, another browser cannot take the name, and a closed tab is a hangup.

    web_door_test.py BUILD_DIRECTORY SOURCE_DIRECTORY

Exits 77 (skipped) when websocketd, Chromium, its driver or Selenium is missing.
"""
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, SOURCE = sys.argv[1], sys.argv[2]
XTERM_MODULES = "/usr/share/nodejs/xterm/lib"
XTERM_CSS = "/usr/share/javascript/xterm/xterm.css"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("python3-selenium is not installed (tools/install-deps installs it): skipped")
    sys.exit(77)
for needed in ("/usr/bin/websocketd", "/usr/bin/chromium", "/usr/bin/chromedriver",
               XTERM_MODULES, XTERM_CSS):
    if not os.path.exists(needed):
        print(needed + " is missing (tools/install-deps installs it): skipped")
        sys.exit(77)


LEASES = []


def free_port():
    """A port on loopback for websocketd, leased as the C++ tests lease theirs (an abstract
    Unix socket named after it, below the range of outgoing ports), so that tests side by
    side never share one."""
    import random
    for _ in range(1000):
        port = random.randint(20000, 32000)
        lease = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            lease.bind("\0quandrix-test-port-%d" % port)
        except OSError:
            lease.close()
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                lease.close()
                continue
        LEASES.append(lease)
        return port
    raise RuntimeError("no free port")


def node_free(service, node):
    try:
        fd = os.open(os.path.join(service, "node%d" % node, "lock"), os.O_RDONLY)
    except FileNotFoundError:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


def wait_for(what, within=15):
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.05)
    return what()


def expected_door_sys(written, node, name, node_dir, game):
    lines = written.split(b"\r\n")
    fields = ["COM1:", "38400", "8", str(node), "38400", "Y", "N", "N", "N", name, "127.0.0.1",
              "", "", "", "10", "1", lines[16].decode(), "3600", "60", "GR", "24", "N", "", "",
              "12/31/99", "0", "Z", "0", "0", "0", "0", "", node_dir + "/", game + "/",
              "Sam Sysop", name, "00:00", "Y", "N", "Y", "7", "0", lines[42].decode(),
              lines[43].decode(), "00:00", "0", "0", "0", "0", "", "0", "0"]
    return "".join(f + "\r\n" for f in fields).encode()


class WebDoorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quandrix-web-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        page = os.path.join(self.dir, "page")
        os.mkdir(page)
        shutil.copy(os.path.join(SOURCE, "share", "web", "index.html"), page)
        os.symlink(XTERM_MODULES, os.path.join(page, "xterm"))
        os.symlink(XTERM_CSS, os.path.join(page, "xterm.css"))
        self.game = os.path.join(self.dir, "quandrix")
        shutil.copytree(os.path.join(SOURCE, "share", "quandrix"), self.game)
        self.config = os.path.join(self.game, "quandrix.cfg")
        with open(self.config, "w") as f:
            f.write("DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n")
        self.service = os.path.join(self.dir, "service")
        self.port = free_port()
        env = dict(os.environ, QUANDRIX=os.path.join(BUILD, "quandrix"))
        self.log = open(os.path.join(self.dir, "websocketd.log"), "w")
        self.server = subprocess.Popen(
            ["websocketd", "--port=%d" % self.port, "--address=127.0.0.1", "--binary=true",
             "--sameorigin=true", "--staticdir=" + page, os.path.join(BUILD, "quandrix-node"),
             "web", self.game, self.config, self.service],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_server)
        self.assertTrue(wait_for(self.accepts, 10), "websocketd does not listen")
        self.browsers = []
        self.addCleanup(lambda: [b.quit() for b in self.browsers])

    def stop_server(self):
        self.server.terminate()
        self.server.wait(10)
        self.log.close()
        with open(os.path.join(self.dir, "websocketd.log")) as f:
            errors = [line for line in f if "quandrix-node" in line and "| ERROR" in line
                      or line.startswith("quandrix-node:")]
        if errors:
            print("".join(errors))

    def accepts(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def browser(self):
        """A headless Chromium with a profile of its own (its own page secret)."""
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--user-data-dir=" + tempfile.mkdtemp(dir=self.dir)):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.browsers.append(driver)
        return driver

    def visit(self, driver):
        driver.get("http://127.0.0.1:%d/" % self.port)
        return driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")

    @staticmethod
    def screen(driver):
        return driver.execute_script(
            "const b = term._core.buffer, rows = [];"
            "for (let i = 0; i < term.rows; i++)"
            "  rows.push(b.translateBufferLineToString(b.ydisp + i, true));"
            "return rows.join('\\n');")

    def wait_text(self, driver, text, within=20):
        ok = wait_for(lambda: text in self.screen(driver), within)
        self.assertTrue(ok, "no %r on the screen:\n%s" % (text, self.screen(driver)))

    def drop_file(self):
        with open(os.path.join(self.service, "node1", "DOOR.SYS"), "rb") as f:
            return f.read()

    def test_a_secret_binds_a_name_and_a_closed_tab_hangs_up(self):
        jane = self.browser()
        keys = self.visit(jane)
        self.assertEqual(jane.execute_script("return [term.cols, term.rows]"), [80, 25])
        # The first visit: a name typed with a Backspace mended, Enter to end it.
        self.wait_text(jane, "Your name:")
        keys.send_keys("Jane Dox" + Keys.BACKSPACE + "e" + Keys.ENTER)
        # The page answered the door's position requests: the door found ANSI and UTF-8,
        # and the title's code page 437 art is drawn as its characters.
        self.wait_text(jane, "to Continue")
        title = self.screen(jane)
        self.assertNotIn("ANSI.SYS", title)
        self.assertIn("\u2588\u2588\u2588\u2588\u2588\u2588\u2557", title)  # the Q's top
        self.assertIn("T H E   V A U L T", title)
        written = self.drop_file()
        node_dir = os.path.join(self.service, "node1")
        self.assertEqual(written, expected_door_sys(written, 1, "Jane Doe", node_dir, self.game))
        self.assertEqual(os.stat(os.path.join(node_dir, "DOOR.SYS")).st_mode & 0o777, 0o600)
        # A whole visit, to the end.
        keys.send_keys(Keys.ENTER)
        self.wait_text(jane, "The last player to attempt")
        keys.send_keys(Keys.ENTER)
        self.wait_text(jane, "Quandrix was reset on")
        keys.send_keys("q" + Keys.ENTER)
        self.wait_text(jane, "Thank you for using Quandrix!")
        self.assertTrue(wait_for(lambda: node_free(self.service, 1)), "the door did not end")
        self.assertTrue(wait_for(lambda: "ended" in jane.title), "the page did not see the end")
        secret = jane.execute_script("return localStorage.getItem('quandrix-secret')")
        with open(os.path.join(self.service, "names")) as f:
            store = f.read()
        self.assertRegex(store, r"^web\t[0-9a-f]{64}\tJane Doe\n$")
        self.assertNotIn(secret, store)

        # The next visit from the same browser goes straight in, with nothing typed, under
        # her name; the tab is then closed mid-visit, which hangs up: the door ends and
        # the node is free.
        self.visit(jane)
        self.wait_text(jane, "to Continue")
        self.assertIn(b"\r\nJane Doe\r\n", self.drop_file())
        with open(os.path.join(self.service, "names")) as f:
            self.assertEqual(f.read(), store)
        self.assertFalse(node_free(self.service, 1))
        self.assertFalse(node_free(self.service, 1))
        game_tab = jane.current_window_handle
        jane.switch_to.new_window("tab")
        jane.switch_to.window(game_tab)
        jane.close()
        self.assertTrue(wait_for(lambda: node_free(self.service, 1)),
                        "the door still runs after the tab was closed")

        # Another browser (another secret) cannot take the name.
        joe = self.browser()
        keys = self.visit(joe)
        self.wait_text(joe, "Your name:")
        keys.send_keys("jane doe" + Keys.ENTER)
        self.wait_text(joe, "That name is taken. Please choose another.")
        keys.send_keys("Joe" + Keys.ENTER)
        self.wait_text(joe, "to Continue")
        self.assertIn(b"\r\nJoe\r\n", self.drop_file())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
