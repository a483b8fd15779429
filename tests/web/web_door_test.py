"""The web door end to end, in a real headless Chromium: quandrix-node serve on loopback
serves the page (share/web, beside console-data's PC font) and the WebSocket at the same
origin, and starts the game (or a stand-in door that draws a fixed picture and records the
bytes the page sends) for each caller it has identified. What the page shows is checked on
screenshots, pixel by pixel. The page's secret binds a name on the first visit, the next
visit goes straight in (on a key pressed after the last one ended, never unasked), another
browser cannot take the name, and a closed tab is a hangup. A page of another origin is refused whatever Host it names, and the end of a call
reaches the page as the WebSocket's close code and reason.

    web_door_test.py BUILD_DIRECTORY SOURCE_DIRECTORY [TEST_NAME]

Exits 77 (skipped) when Chromium, its driver, Selenium or the font is missing. The
screenshots of the title are written to BUILD_DIRECTORY/web-screenshots.
"""
import base64
import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

BUILD, SOURCE = sys.argv[1], sys.argv[2]
FONT = "/usr/share/consolefonts/default8x16.psf.gz"
SHOTS = os.path.join(BUILD, "web-screenshots")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("python3-selenium is not installed (tools/install-deps installs it): skipped")
    sys.exit(77)
for needed in ("/usr/bin/chromium", "/usr/bin/chromedriver", FONT):
    if not os.path.exists(needed):
        print(needed + " is missing (tools/install-deps installs it): skipped")
        sys.exit(77)

# The CGA's 16 colours in ANSI order: black, red, green, brown, blue, magenta, cyan, white,
# then the bright eight.
CGA = [bytes.fromhex(c) for c in (
    "000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa "
    "555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff").split()]
BLACK = CGA[0]

LEASES = []
ROOT = os.geteuid() == 0


def make_account(name):
    """The sysop guide's accounts (the service's, the doors'), made when missing."""
    import pwd
    try:
        pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--shell", "/usr/sbin/nologin",
                        "--no-create-home", "--home-dir", "/nonexistent", name], check=True)




def free_port():
    """A port on loopback for the service, leased as the C++ tests lease theirs (an abstract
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


def strokes(offsets):
    """How many runs of neighbouring offsets there are (the lines of a box glyph)."""
    return sum(1 for i, x in enumerate(offsets) if i == 0 or offsets[i - 1] != x - 1)


class Picture:
    """A PNG screenshot as rows of pixels (8-bit RGB or RGBA, as Chromium writes them)."""

    def __init__(self, data):
        assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
        at, chunks = 8, []
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            at += 12 + length
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(
                    ">IIBBBBB", body)
                assert depth == 8 and colour in (2, 6) and interlace == 0, "an unusual PNG"
                self.bpp = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                chunks.append(body)
        raw = zlib.decompress(b"".join(chunks))
        stride, bpp = self.width * self.bpp, self.bpp
        self.rows, previous = [], bytearray(stride)
        for y in range(self.height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            if kind == 1:
                for i in range(bpp, stride):
                    line[i] = (line[i] + line[i - bpp]) & 255
            elif kind == 2:
                line = bytearray((a + b) & 255 for a, b in zip(line, previous))
            elif kind == 3:
                for i in range(stride):
                    left = line[i - bpp] if i >= bpp else 0
                    line[i] = (line[i] + (left + previous[i]) // 2) & 255
            elif kind == 4:
                for i in range(stride):
                    a = line[i - bpp] if i >= bpp else 0
                    b = previous[i]
                    c = previous[i - bpp] if i >= bpp else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            self.rows.append(line)
            previous = line

    def pixel(self, x, y):
        return bytes(self.rows[y][x * self.bpp:x * self.bpp + 3])

    def margin_colours(self, left, top, hole):
        """The colours outside the centred rectangle whose top left corner is (left, top),
        and outside the rectangle hole."""
        found = set()
        for y in range(self.height):
            inside = top <= y < self.height - top
            for x in range(self.width):
                if inside and left <= x < self.width - left:
                    continue
                if hole[0] <= x < hole[2] and hole[1] <= y < hole[3]:
                    continue
                found.add(self.pixel(x, y))
        return found

    def colours(self, left, top, right, bottom):
        """The colours in the rectangle [left, right) x [top, bottom)."""
        found = set()
        for y in range(top, bottom):
            line = self.rows[y]
            for x in range(left * self.bpp, right * self.bpp, self.bpp):
                found.add(bytes(line[x:x + 3]))
        return found


class WebDoorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quandrix-web-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        self.page = os.path.join(self.dir, "page")
        os.mkdir(self.page)
        shutil.copy(os.path.join(SOURCE, "share", "web", "index.html"), self.page)
        os.symlink(FONT, os.path.join(self.page, os.path.basename(FONT)))
        self.game = os.path.join(self.dir, "quandrix")
        shutil.copytree(os.path.join(SOURCE, "share", "quandrix"), self.game)
        self.config = os.path.join(self.game, "quandrix.cfg")
        with open(self.config, "w") as f:
            f.write("DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n")
        self.service = os.path.join(self.dir, "service")
        self.https = free_port()  # nginx's, in the recipe's test
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for program in ("quandrix", "quandrix-node"):
            shutil.copy(os.path.join(BUILD, program), self.bin)
        if ROOT:
            make_account("quandrix-node")
            make_account("quandrix-door")
            subprocess.run(["chown", "-R", "quandrix-door:", self.game], check=True)
        self.browsers = []
        self.addCleanup(lambda: [b.quit() for b in self.browsers])

    def serve(self, more=""):
        """The service on a port of its own with the sysop guide's settings (the page's own
        origin, and nginx on 127.0.0.2 as the one proxy whose X-Real-IP is believed), and
        more; returns the page's address."""
        self.port = free_port()
        settings = ("telnet = off\nweb = 127.0.0.1:%d\n"
                    "origin = http://127.0.0.1:%d https://127.0.0.2:%d\n"
                    "proxy = 127.0.0.2\nproxy_header = X-Real-IP\n"
                    "web_directory = %s\n" % (self.port, self.port, self.https, self.page))
        if ROOT:
            settings += "user = quandrix-node\ndoor_user = quandrix-door\n"
        path = os.path.join(self.dir, "settings-%d" % self.port)
        with open(path, "w") as f:
            f.write(settings + more)
        self.log_path = os.path.join(self.dir, "service-%d.log" % self.port)
        log = open(self.log_path, "w")
        server = subprocess.Popen(
            [os.path.join(self.bin, "quandrix-node"), "serve", self.game, self.config,
             self.service, path],
            stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_server, server, log)
        self.assertTrue(wait_for(self.accepts, 10), "the service does not listen")
        return "http://127.0.0.1:%d/" % self.port

    def stop_server(self, server, log):
        server.terminate()
        server.wait(10)
        log.close()

    def logged(self):
        with open(self.log_path) as f:
            return f.read()

    def accepts(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def browser(self):
        """A headless Chromium with a profile of its own (its own page secret), which takes
        the test's self-signed certificate."""
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-dev-shm-usage", "--ignore-certificate-errors",
                         "--user-data-dir=" + tempfile.mkdtemp(dir=self.dir)):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.browsers.append(driver)
        return driver

    @staticmethod
    def visit(driver, address):
        """Opens the page and clicks its screen, as a player does before typing."""
        driver.get(address)
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "screen")).click().perform()

    @staticmethod
    def type(driver, *keys):
        """Keys as the browser receives them from the keyboard: to the page, wherever its
        focus is."""
        ActionChains(driver).send_keys(*keys).perform()

    @staticmethod
    def screen(driver):
        return driver.execute_script("return screenText()")

    def wait_text(self, driver, text, within=20):
        ok = wait_for(lambda: text in self.screen(driver), within)
        self.assertTrue(ok, "no %r on the screen:\n%s" % (text, self.screen(driver)))

    def drop_file(self):
        with open(os.path.join(self.service, "node1", "DOOR.SYS"), "rb") as f:
            return f.read()

    @staticmethod
    def viewport(driver, width, height, ratio=1, mobile=False):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})
        # Two frames: the page has laid itself out and drawn.
        driver.execute_async_script(
            "const done = arguments[0];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done()));")

    @staticmethod
    def full_key(driver, ratio=1):
        """Where the full-screen key is, in device pixels."""
        left, top, right, bottom = driver.execute_script(
            "const r = document.getElementById('full').getBoundingClientRect();"
            "return [r.left, r.top, r.right, r.bottom]")
        return [int(left * ratio) - 1, int(top * ratio) - 1, int(right * ratio) + 2,
                int(bottom * ratio) + 2]

    @staticmethod
    def screenshot(driver, keep=None):
        data = base64.b64decode(
            driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"])
        if keep:
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, keep), "wb") as f:
                f.write(data)
        return Picture(data)

    def store(self):
        """The names store's bindings, "NAME KIND CREDENTIAL", read without changing it."""
        import sqlite3
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.service, "names.db"),
                             uri=True)
        try:
            return sorted("%s %s %s" % row for row in db.execute(
                "SELECT names.name, kind, credential FROM keys JOIN names USING (key)"))
        finally:
            db.close()

    def upgrade(self, host, origin, extra=""):
        """The status line of a raw WebSocket upgrade naming this Host and Origin."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(("GET / HTTP/1.1\r\nHost: %s\r\nOrigin: %s\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n%s"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                       % (host, origin, extra)).encode())
            return s.recv(4096).split(b"\r\n")[0].decode()

    def nginx(self):
        """Debian's nginx with the sysop guide's recipe, on 127.0.0.2 with a self-signed
        certificate, its connections to the service from 127.0.0.2 (the proxy)."""
        conf = os.path.join(self.dir, "nginx")
        os.mkdir(conf)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.2", "-keyout", os.path.join(conf, "key.pem"),
                        "-out", os.path.join(conf, "cert.pem")],
                       check=True, capture_output=True)
        guide = open(os.path.join(SOURCE, "doc", "sysop-guide.md")).read()
        recipe = guide[guide.index("map $http_upgrade"):]
        recipe = recipe[:recipe.index("```")]
        recipe = (recipe.replace("listen 443 ssl;", "listen 127.0.0.2:%d ssl;" % self.https)
                  .replace("/etc/letsencrypt/live/bbs.example.org/fullchain.pem",
                           os.path.join(conf, "cert.pem"))
                  .replace("/etc/letsencrypt/live/bbs.example.org/privkey.pem",
                           os.path.join(conf, "key.pem"))
                  .replace("http://127.0.0.1:8080;", "http://127.0.0.1:%d;\n"
                           "        proxy_bind 127.0.0.2;" % self.port))
        self.assertIn("proxy_set_header X-Real-IP $remote_addr;", recipe)
        with open(os.path.join(conf, "nginx.conf"), "w") as f:
            f.write("%sdaemon off;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                    "events {}\nhttp {\n  access_log off;\n"
                    "  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                    "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n"
                    "  scgi_temp_path %s/scgi;\n%s}\n"
                    % ("user root;\n" if ROOT else "", conf, conf, conf, conf, conf, conf, conf,
                       recipe))
        server = subprocess.Popen(["/usr/sbin/nginx", "-p", conf, "-c",
                                   os.path.join(conf, "nginx.conf")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))

        def listens():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.2", self.https)) == 0
        self.assertTrue(wait_for(listens, 10), open(os.path.join(conf, "error.log")).read())

    def test_the_guides_nginx_recipe_serves_the_game_over_https(self):
        if not os.path.exists("/usr/sbin/nginx"):
            self.skipTest("nginx is not installed (tools/install-deps installs it)")
        self.serve()
        self.nginx()
        jane = self.browser()
        self.visit(jane, "https://127.0.0.2:%d/" % self.https)
        self.wait_text(jane, "Your name:")
        self.type(jane, "Jane Doe" + Keys.ENTER)
        self.wait_text(jane, "to Continue")
        # The caller's address is the one nginx saw (the browser's, 127.0.0.1), not nginx's
        # own (127.0.0.2), which is all the service sees of the connection.
        self.assertIn(b"\r\nJane Doe\r\n127.0.0.1\r\n", self.drop_file())
        self.assertIn("sign-in from 127.0.0.1 by web: \"Jane Doe\" on node 1",
                      self.logged())

    def test_a_caller_cannot_name_its_own_address_past_the_proxy(self):
        self.serve()
        # From anywhere but the proxy the header is ignored: the caller is known by the
        # address it came from.
        self.assertEqual(self.upgrade("127.0.0.1", "http://elsewhere.example",
                                      "X-Real-IP: 10.1.2.3\r\n"), "HTTP/1.1 403 Forbidden")
        log = self.logged()
        self.assertIn("refused from 127.0.0.1 by web: the page's origin http://elsewhere.example",
                      log)
        self.assertNotIn("10.1.2.3", log)

    def test_only_the_configured_origin_may_open_the_game(self):
        self.serve()
        # A DNS-rebinding page names its own host in both Host and Origin: refused, as is
        # any origin but the one the sysop set.
        port = self.port
        for host, origin in (("evil.example:%d" % port, "http://evil.example:%d" % port),
                             ("127.0.0.1:%d" % port, "http://localhost.evil.example"),
                             ("127.0.0.1:%d" % port, "null")):
            self.assertEqual(self.upgrade(host, origin), "HTTP/1.1 403 Forbidden", origin)
        self.assertEqual(self.upgrade("anything", "http://127.0.0.1:%d" % port),
                         "HTTP/1.1 101 Switching Protocols")
        self.assertIn("refused from 127.0.0.1 by web: the page's origin "
                      "http://evil.example:%d is not one of the origins set" % port,
                      self.logged())

    def test_a_page_learns_why_its_call_ended_and_an_oversized_message_is_refused(self):
        address = self.serve()
        driver = self.browser()
        driver.get(address)
        # The page's own origin, through Chromium's WebSocket: a first line that is no
        # secret is refused (4002 "refused"); a message past the limit closes the socket
        # (1009), and the service goes on.
        script = """
            const done = arguments[arguments.length - 1];
            const ws = new WebSocket("ws://" + location.host + "/");
            ws.binaryType = "arraybuffer";
            ws.onopen = () => ws.send(new TextEncoder().encode(arguments[0]));
            ws.onclose = (e) => done([e.code, e.reason]);
        """
        driver.set_script_timeout(20)
        self.assertEqual(driver.execute_async_script(script, "no secret\r"), [4002, "refused"])
        # The service sends 1009 and closes at once; Chromium, still sending, may see the
        # reset first (1006). Either way the socket is closed, not kept open.
        self.assertIn(driver.execute_async_script(script, "x" * 100000)[0], (1006, 1009))
        self.assertEqual(self.upgrade("127.0.0.1", "http://127.0.0.1:%d" % self.port),
                         "HTTP/1.1 101 Switching Protocols")

    def test_a_secret_binds_a_name_and_a_closed_tab_hangs_up(self):
        address = self.serve()
        jane = self.browser()
        self.visit(jane, address)
        # The first visit: a name typed with a Backspace mended, Enter to end it.
        self.wait_text(jane, "Your name:")
        self.type(jane, "Jane Dox" + Keys.BACKSPACE + "e" + Keys.ENTER)
        # The page answered the door's position requests: the door found ANSI and UTF-8,
        # and the title's code page 437 art is drawn as its characters.
        self.wait_text(jane, "to Continue")
        title = self.screen(jane)
        self.assertEqual(len(title.split("\n")), 25)
        self.assertNotIn("ANSI.SYS", title)
        self.assertIn("\u2588\u2588\u2588\u2588\u2588\u2588\u2557", title)  # the Q's top
        self.assertIn("T H E   V A U L T", title)
        written = self.drop_file()
        node_dir = os.path.join(self.service, "node1")
        self.assertEqual(written, expected_door_sys(written, 1, "Jane Doe", node_dir, self.game))
        self.assertEqual(os.stat(os.path.join(node_dir, "DOOR.SYS")).st_mode & 0o777,
                         0o660 if ROOT else 0o600)
        # A whole visit, to the end.
        self.type(jane, Keys.ENTER)
        self.wait_text(jane, "The last player to attempt")
        self.type(jane, Keys.ENTER)
        self.wait_text(jane, "Quandrix was reset on")
        self.type(jane, "q" + Keys.ENTER)
        self.wait_text(jane, "Thank you for using Quandrix!")
        self.assertTrue(wait_for(lambda: node_free(self.service, 1)), "the door did not end")
        self.assertTrue(wait_for(lambda: "(ended)" in jane.title), "the page did not see the end")
        self.assertEqual(jane.find_element(By.ID, "status").text,
                         "The game has ended. Press a key to play again.")
        secret = jane.execute_script("return localStorage.getItem('quandrix-secret')")
        store = self.store()
        self.assertEqual(len(store), 1, store)
        self.assertRegex(store[0], r"^Jane Doe web [0-9a-f]{64}$")
        self.assertNotIn(secret, store[0])
        # The door's goodbye ("... while Prairie Node BBS reloads.") stays on the screen,
        # and no call starts unasked: each would be one of the player's visits of the day.
        self.assertIn("Please wait while Prairie Node BBS reloads.", self.screen(jane))
        time.sleep(1.5)
        self.assertIn("Thank you for using Quandrix!", self.screen(jane))
        self.assertTrue(node_free(self.service, 1), "a call started with no key pressed")

        # The next visit from the same browser: a key starts it (Enter here, which is no key
        # of the new call's: the title waits for one of its own), on a cleared screen, and
        # it goes straight in, with nothing typed, under her name; the tab is then closed
        # mid-visit, which hangs up: the door ends and the node is free.
        self.type(jane, Keys.ENTER)
        self.assertTrue(wait_for(lambda: "to Continue" in self.screen(jane) and
                                 "Thank you for using" not in self.screen(jane)),
                        self.screen(jane))
        self.assertEqual(jane.title, "Quandrix")
        time.sleep(1)
        self.assertIn("T H E   V A U L T", self.screen(jane))
        self.assertNotIn("The last player to attempt", self.screen(jane))
        self.assertIn(b"\r\nJane Doe\r\n", self.drop_file())
        self.assertEqual(self.store(), store)
        self.assertFalse(node_free(self.service, 1))
        game_tab = jane.current_window_handle
        jane.switch_to.new_window("tab")
        jane.switch_to.window(game_tab)
        jane.close()
        self.assertTrue(wait_for(lambda: node_free(self.service, 1)),
                        "the door still runs after the tab was closed")

        # Another browser (another secret) cannot take the name.
        joe = self.browser()
        self.visit(joe, address)
        self.wait_text(joe, "Your name:")
        self.type(joe, "jane doe" + Keys.ENTER)
        self.wait_text(joe, "That name is taken. Please choose another.")
        self.type(joe, "Joe" + Keys.ENTER)
        self.wait_text(joe, "to Continue")
        self.assertIn(b"\r\nJoe\r\n", self.drop_file())
        # A page the player navigates away from hangs up at once, as a closed tab does.
        self.assertFalse(node_free(self.service, 1))
        joe.get("about:blank")
        self.assertTrue(wait_for(lambda: node_free(self.service, 1), 5),
                        "the door still runs after the page was left")

    def test_colours_glyphs_and_keys_are_a_pc_terminal(self):
        # A stand-in door: a picture of every colour, rows of blocks and a box, then a
        # position request; everything the page sends is recorded.
        esc = "\x1b["
        picture = esc + "2J" + esc + "H"
        picture += "".join(esc + "4%dm  " % n for n in range(8))
        picture += "".join(esc + "10%dm  " % n for n in range(8)) + esc + "0m\r\n"
        picture += "".join(esc + "0;3%dm\u2588\u2588" % n for n in range(8))
        picture += "".join(esc + "1;3%dm\u2588\u2588" % n for n in range(8)) + esc + "0m\r\n"
        picture += (esc + "1;37m" + "\u2588" * 20 + "\r\n") * 2 + esc + "0m\r\n"
        picture += "\u2554\u2550\u2550\u2557\r\n\u2551  \u2551\r\n\u255a\u2550\u2550\u255d\r\n"
        picture += esc + "10;1HKeys:" + esc + "6n"
        # The service starts it in place of the game, on the door's terminal (made raw, as
        # the game makes it), once the caller has signed in.
        stand_in = os.path.join(self.dir, "stand-in")
        os.mkdir(stand_in)
        with open(os.path.join(stand_in, "picture"), "wb") as f:
            f.write(picture.encode())
        record = os.path.join(stand_in, "record")
        door = os.path.join(stand_in, "door")
        with open(door, "w") as f:
            f.write('#!/bin/sh\nstty raw -echo\ncat "%s"\nexec cat > "%s"\n'
                    % (os.path.join(stand_in, "picture"), record))
        os.chmod(door, 0o755)
        if ROOT:
            subprocess.run(["chown", "-R", "quandrix-door:", stand_in], check=True)
        address = self.serve("door = %s\n" % door)
        driver = self.browser()
        self.viewport(driver, 800, 500)
        self.visit(driver, address)
        self.wait_text(driver, "Your name:")
        self.type(driver, "Pat" + Keys.ENTER)
        self.wait_text(driver, "Keys:")

        def recorded():
            try:
                with open(record, "rb") as f:
                    return f.read()
            except FileNotFoundError:
                return b""
        # The position request is answered where the cursor stands: row 10, column 6.
        self.assertTrue(wait_for(lambda: recorded() == b"\x1b[10;6R"), recorded())

        # Keys as a terminal sends them; a pasted name with its line end; a click beside
        # the screen leaves the keys with the screen.
        self.type(driver, "ab" + Keys.BACKSPACE + Keys.ENTER + Keys.ARROW_UP + Keys.ARROW_DOWN +
                  Keys.ARROW_RIGHT + Keys.ARROW_LEFT + "\u00e9")
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": address.rstrip("/"),
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        driver.execute_async_script(
            "navigator.clipboard.writeText('Jane\\nDoe\\n').then(arguments[0], arguments[0])")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        ActionChains(driver).move_to_element_with_offset(
            driver.find_element(By.TAG_NAME, "body"), -380, -230).click().perform()
        self.type(driver, "z" + Keys.ENTER)
        expected = ("\x1b[10;6R" + "ab\x7f\r\x1b[A\x1b[B\x1b[C\x1b[D\u00e9" +
                    "Jane\rDoe\r" + "z\r").encode()
        self.assertTrue(wait_for(lambda: recorded() == expected),
                        "%r\n!=\n%r" % (recorded(), expected))

        # The picture at 1 device pixel per pixel of the font, centred in 800 x 500: the
        # screen's cell (row, col) is at x = 80 + 8 col, y = 50 + 16 row.
        shot = self.screenshot(driver)

        def cell(row, col, width=1, height=1):
            return (80 + 8 * col, 50 + 16 * row, 80 + 8 * (col + width), 50 + 16 * (row + height))
        for n in range(16):
            self.assertEqual(shot.colours(*cell(0, 2 * n, 2)), {CGA[n]}, "background %d" % n)
            expected_fg = {CGA[n]} if n else {BLACK}
            self.assertEqual(shot.colours(*cell(1, 2 * n, 2)), expected_fg, "foreground %d" % n)
        # Two rows of twenty blocks: one white rectangle, without a gap either way.
        self.assertEqual(shot.colours(*cell(2, 0, 20, 2)), {CGA[15]})
        # Around the screen, and in its empty cells, black.
        self.assertEqual(shot.margin_colours(80, 50, self.full_key(driver)), {BLACK})
        self.assertEqual(shot.colours(*cell(4, 0, 80, 1)), {BLACK})
        # The box's lines meet: each line of the double vertical (in the middle of "║") runs
        # on through the corners' cells, and each line of "═" through the cells beside.
        left, top = cell(6, 0)[:2]
        lit = CGA[7]
        columns = [x for x in range(8) if shot.pixel(left + x, top + 8) == lit]
        self.assertEqual(strokes(columns), 2, "a double line: %s" % columns)
        for x in columns:
            for y in (top - 1, top, top + 15, top + 16):  # the corners' edge rows, the line's
                self.assertEqual(shot.pixel(left + x, y), lit, (x, y))
        left, top = cell(5, 1)[:2]
        rows = [y for y in range(16) if shot.pixel(left + 4, top + y) == lit]
        self.assertEqual(strokes(rows), 2, "a double line: %s" % rows)
        for y in rows:
            for x in (left - 1, left, left + 15, left + 16):
                self.assertEqual(shot.pixel(x, top + y), lit, (x, y))

    def test_the_title_loads_fast_and_fits_every_window(self):
        address = self.serve()
        driver = self.browser()
        # A cold load at 100 ms round trip: how long to the first prompt, in how many
        # requests.
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 100, "downloadThroughput": -1, "uploadThroughput": -1})
        self.viewport(driver, 800, 500)
        driver.get_log("performance")
        driver.get(address)
        deadline, loaded = time.monotonic() + 20, None
        while loaded is None and time.monotonic() < deadline:
            seen, now = driver.execute_script("return [screenText(), performance.now()]")
            if "Your name:" in seen:
                loaded = now
        self.assertIsNotNone(loaded, "no prompt")
        events = [__import__("json").loads(e["message"])["message"]
                  for e in driver.get_log("performance")]
        requests = sorted({e["params"]["request"]["url"] for e in events
                           if e["method"] == "Network.requestWillBeSent"})
        sockets = [e for e in events if e["method"] == "Network.webSocketCreated"]
        print("cold load to the first prompt at 100 ms round trip: %.0f ms; requests: %s and "
              "%d WebSocket" % (loaded, " ".join(requests), len(sockets)))
        self.assertEqual(requests, [address, address + "default8x16.psf.gz"])
        self.assertEqual(len(sockets), 1)
        # The page's icon is inside it (no request for /favicon.ico), and it is a picture:
        # the dial's yellow on the CGA's blue, drawn where a browser draws a tab's icon.
        driver.set_script_timeout(10)
        icon = driver.execute_async_script("""
            const done = arguments[0], image = new Image();
            image.onload = () => {
              const canvas = document.createElement("canvas");
              canvas.width = canvas.height = 16;
              const context = canvas.getContext("2d");
              context.drawImage(image, 0, 0);
              const seen = new Set(), data = context.getImageData(0, 0, 16, 16).data;
              for (let i = 0; i < data.length; i += 4)
                seen.add(data.slice(i, i + 3).join(","));
              done([...seen]);
            };
            image.onerror = () => done(null);
            image.src = document.querySelector("link[rel=icon]").href;""")
        self.assertIsNotNone(icon, "the page's icon is no picture")
        self.assertIn("0,0,170", icon)
        self.assertIn("255,255,85", icon)
        self.assertLess(loaded, 3000, "far over the 1 s goal")
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

        self.type(driver, "Jane Doe" + Keys.ENTER)
        self.wait_text(driver, "to Continue")
        title = self.screen(driver).split("\n")
        # The Q's top row of blocks, and a cell with a block under a block.
        row = next(r for r, line in enumerate(title) if "\u2588" * 6 in line)
        col = title[row].index("\u2588" * 6)
        below = next((r, c) for r in range(25) for c, ch in enumerate(title[r])
                     if ch == "\u2588" and r + 1 < 25 and title[r + 1][c:c + 1] == "\u2588")
        self.assertEqual(title[row][col - 1], " ")

        # Window sizes: 800 x 500 and 1400 x 900 (1 and 2 device pixels per pixel of the
        # font: whole steps), and a phone held sideways, which the screen fills in height.
        for width, height, ratio, mobile, scale, keep in (
                (800, 500, 1, False, 1, "web-title.png"), (1400, 900, 1, False, 2, None),
                (740, 360, 2, True, 1.8, "web-title-phone.png")):
            with self.subTest(window=(width, height, ratio)):
                self.viewport(driver, width, height, ratio, mobile)
                shot = self.screenshot(driver, keep)
                self.assertEqual((shot.width, shot.height), (width * ratio, height * ratio))
                left = (shot.width - 640 * scale) / 2
                top = (shot.height - 400 * scale) / 2
                inset = 0 if scale == int(scale) else 1  # a fraction rounds at the edges

                def box(r, c, cols=1, rows=1):
                    return (round(left + 8 * c * scale) + inset, round(top + 16 * r * scale) + inset,
                            round(left + 8 * (c + cols) * scale) - inset,
                            round(top + 16 * (r + rows) * scale) - inset)
                blocks = shot.colours(*box(row, col, 6))
                self.assertEqual(len(blocks), 1, "gaps in the row of blocks: %s" % blocks)
                colour = blocks.pop()
                self.assertIn(colour, CGA[1:])
                self.assertEqual(shot.colours(*box(below[0], below[1], 1, 2)), {colour},
                                 "a gap between a block and the block under it")
                # The cell before the row is blank: the row starts exactly where it should.
                x0, y0, _, y1 = box(row, col)
                self.assertEqual(shot.colours(x0 - 2 - 2 * inset, y0, x0 - inset, y1), {BLACK})
                # Black all around the screen, but for the full-screen key.
                key = self.full_key(driver, ratio)
                self.assertEqual(shot.margin_colours(round(left), round(top), key), {BLACK})

    def test_the_page_says_why_a_call_ended(self):
        def hold(address):
            """A WebSocket connection that says nothing: a caller still signing in."""
            port = int(address.rsplit(":", 1)[1].strip("/"))
            s = socket.create_connection(("127.0.0.1", port))
            self.addCleanup(s.close)
            s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n"
                       % (port, port)).encode())
            self.assertIn(b" 101 ", s.recv(1024))

        # Busy: the one node is taken by a player who signed in.
        address = self.serve("nodes = 1\n")
        jane = self.browser()
        self.visit(jane, address)
        self.wait_text(jane, "Your name:")
        self.type(jane, "Jane Doe" + Keys.ENTER)
        self.wait_text(jane, "to Continue")
        # Refused: the one caller an address may have signing in is there already.
        self.service = os.path.join(self.dir, "service-refused")
        refusing = self.serve("connections_per_address = 1\n")
        hold(refusing)
        for why, at, words in (
                ("busy", address, "Every node of the game is busy. Try again in a few minutes."),
                ("refused", refusing,
                 "The game's server refused the call (it may be full or down). Try again later.")):
            with self.subTest(why=why):
                driver = self.browser()
                driver.get(at)
                self.assertTrue(wait_for(lambda: "(" in driver.title), self.screen(driver))
                self.assertEqual(driver.title, "Quandrix (%s)" % why)
                self.assertEqual(driver.find_element(By.ID, "status").text, words)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
