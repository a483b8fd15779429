"""The web door end to end: quandrix-node serve on loopback serves the page (share/web,
with Debian's xterm.js) and the WebSocket at the same origin; a real headless Chromium
plays. The page's secret binds a name on the first visit, the next visit goes straight
in, another browser cannot take the name, and a closed tab is a hangup. A page of another
origin is refused whatever Host it names, and the end of a call reaches the page as the
WebSocket's close code and reason.

    web_door_test.py BUILD_DIRECTORY SOURCE_DIRECTORY

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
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
for needed in ("/usr/bin/chromium", "/usr/bin/chromedriver",
               XTERM_MODULES, XTERM_CSS):
    if not os.path.exists(needed):
        print(needed + " is missing (tools/install-deps installs it): skipped")
        sys.exit(77)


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
        self.https = free_port()  # nginx's, in the recipe's test
        os.chmod(self.dir, 0o755)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for program in ("quandrix", "quandrix-node"):
            shutil.copy(os.path.join(BUILD, program), bin_dir)
        # The sysop guide's settings: the page's own origin, and nginx (on 127.0.0.2) as the
        # one proxy whose X-Real-IP is believed.
        settings = ("telnet = off\nweb = 127.0.0.1:%d\n"
                    "origin = http://127.0.0.1:%d https://127.0.0.2:%d\n"
                    "proxy = 127.0.0.2\nproxy_header = X-Real-IP\n"
                    "web_directory = %s\n" % (self.port, self.port, self.https, page))
        if ROOT:
            make_account("quandrix-node")
            make_account("quandrix-door")
            subprocess.run(["chown", "-R", "quandrix-door:", self.game], check=True)
            settings += "user = quandrix-node\ndoor_user = quandrix-door\n"
        with open(os.path.join(self.dir, "settings"), "w") as f:
            f.write(settings)
        self.log = open(os.path.join(self.dir, "service.log"), "w")
        self.server = subprocess.Popen(
            [os.path.join(bin_dir, "quandrix-node"), "serve", self.game, self.config,
             self.service, os.path.join(self.dir, "settings")],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_server)
        self.assertTrue(wait_for(self.accepts, 10), "the service does not listen")
        self.browsers = []
        self.addCleanup(lambda: [b.quit() for b in self.browsers])

    def stop_server(self):
        self.server.terminate()
        self.server.wait(10)
        self.log.close()
        with open(os.path.join(self.dir, "service.log")) as f:
            self.logged = f.read()

    def accepts(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def browser(self):
        """A headless Chromium with a profile of its own (its own page secret), which takes
        the test's self-signed certificate."""
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--ignore-certificate-errors",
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
        self.nginx()
        jane = self.browser()
        jane.get("https://127.0.0.2:%d/" % self.https)
        keys = jane.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea")
        self.wait_text(jane, "Your name:")
        keys.send_keys("Jane Doe" + Keys.ENTER)
        self.wait_text(jane, "to Continue")
        # The caller's address is the one nginx saw (the browser's, 127.0.0.1), not nginx's
        # own (127.0.0.2), which is all the service sees of the connection.
        self.assertIn(b"\r\nJane Doe\r\n127.0.0.1\r\n", self.drop_file())
        self.assertIn("sign-in from 127.0.0.1 by web: \"Jane Doe\" on node 1",
                      open(os.path.join(self.dir, "service.log")).read())

    def test_a_caller_cannot_name_its_own_address_past_the_proxy(self):
        # From anywhere but the proxy the header is ignored: the caller is known by the
        # address it came from.
        self.assertEqual(self.upgrade("127.0.0.1", "http://elsewhere.example",
                                      "X-Real-IP: 10.1.2.3\r\n"), "HTTP/1.1 403 Forbidden")
        log = open(os.path.join(self.dir, "service.log")).read()
        self.assertIn("refused from 127.0.0.1 by web: the page's origin http://elsewhere.example",
                      log)
        self.assertNotIn("10.1.2.3", log)

    def test_only_the_configured_origin_may_open_the_game(self):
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
                      open(os.path.join(self.dir, "service.log")).read())

    def test_a_page_learns_why_its_call_ended_and_an_oversized_message_is_refused(self):
        driver = self.browser()
        driver.get("http://127.0.0.1:%d/" % self.port)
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
        self.assertEqual(os.stat(os.path.join(node_dir, "DOOR.SYS")).st_mode & 0o777,
                         0o660 if ROOT else 0o600)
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
        store = self.store()
        self.assertEqual(len(store), 1, store)
        self.assertRegex(store[0], r"^Jane Doe web [0-9a-f]{64}$")
        self.assertNotIn(secret, store[0])

        # The next visit from the same browser goes straight in, with nothing typed, under
        # her name; the tab is then closed mid-visit, which hangs up: the door ends and
        # the node is free.
        self.visit(jane)
        self.wait_text(jane, "to Continue")
        self.assertIn(b"\r\nJane Doe\r\n", self.drop_file())
        self.assertEqual(self.store(), store)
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
