"""A small W3C WebDriver client (standard library only) for WebKitWebDriver.

Starts the driver on a free loopback port, opens a session that launches the application with
the given arguments, and offers the few commands the end-to-end tests use. Everything waits with
deadlines; nothing sleeps for a fixed time to hope something happened.
"""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """The WebKitWebDriver process."""

    def __init__(self, log_path=None, env=None):
        self.port = free_port()
        self.log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=self.log,
            stderr=self.log,
            env=env,
        )
        self.url = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with urllib.request.urlopen(self.url + "/status", timeout=2) as response:
                    if json.load(response)["value"].get("ready"):
                        return
            except (OSError, ValueError, KeyError):
                pass
            if self.process.poll() is not None:
                raise RuntimeError("WebKitWebDriver exited at start")
            time.sleep(0.1)
        self.quit()
        raise RuntimeError("WebKitWebDriver did not become ready")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        request.add_header("Content-Type", "application/json; charset=utf-8")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                payload = json.load(response)
        except urllib.error.HTTPError as error:
            try:
                value = json.load(error).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(error.code, value.get("error", "?"), value.get("message", "")) from None
        return payload.get("value")

    def quit(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.log is not subprocess.DEVNULL:
            self.log.close()


class Session:
    """One application run driven through the driver."""

    def __init__(self, driver, binary, args):
        self.driver = driver
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                }
            }
        }
        value = driver.request("POST", "/session", capabilities, timeout=90)
        self.id = value["sessionId"]
        self.base = f"/session/{self.id}"

    def _call(self, method, path, body=None, timeout=60):
        return self.driver.request(method, self.base + path, body, timeout)

    def close(self):
        try:
            self.driver.request("DELETE", self.base, timeout=30)
        except (WebDriverError, OSError):
            pass

    # Scripts run in the page; `arguments` are passed as data, never pasted into the source.
    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 5)

    def set_script_timeout(self, ms):
        self._call("POST", "/timeouts", {"script": ms})

    def navigate(self, url):
        self._call("POST", "/url", {"url": url})

    def current_url(self):
        return self._call("GET", "/url")

    def title(self):
        return self._call("GET", "/title")

    def find(self, css):
        value = self._call("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT_KEY]

    def click(self, css):
        self._call("POST", f"/element/{self.find(css)}/click", {})

    def text(self, css):
        return self._call("GET", f"/element/{self.find(css)}/text")

    def displayed(self, css):
        return self._call("GET", f"/element/{self.find(css)}/displayed")

    def enabled(self, css):
        return self._call("GET", f"/element/{self.find(css)}/enabled")

    def keys(self, *actions):
        """Key actions: each item is ("down"|"up", key)."""
        items = [{"type": "key" + kind.capitalize(), "value": key} for kind, key in actions]
        self._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": items}]})
        self._call("DELETE", "/actions")

    def wheel(self, x, y, delta_y):
        """One wheel step at a viewport point."""
        source = {"type": "wheel", "id": "wheel", "actions": [
            {"type": "scroll", "x": int(x), "y": int(y), "deltaX": 0, "deltaY": int(delta_y), "origin": "viewport"}]}
        self._call("POST", "/actions", {"actions": [source]})
        self._call("DELETE", "/actions")

    def window_rect(self):
        return self._call("GET", "/window/rect")

    def set_window_rect(self, width, height):
        return self._call("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        data = self._call("GET", "/screenshot")
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def wait_for(self, condition, timeout=30, message="condition"):
        """Polls a script returning a truthy value; returns that value."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.execute(condition)
            if last:
                return last
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {message} (last: {last!r})")
