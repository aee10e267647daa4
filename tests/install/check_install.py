#!/usr/bin/python3
# Installs a build into a temporary prefix and checks what a user's machine gets:
# the layout (bin/tavlo, libexec/tavlo/tavlo-mcp and tavlo-sql, share/tavlo/Info.json), the
# desktop entry with its MIME types and icon, and that the installed tavlo-mcp
# reads Info.json and starts the application from its own place in that layout.
# Installs into several prefixes at once each get their own desktop entry.
#   check_install.py <cmake> <build folder> <version> <yes|no: the application is built>
import json
import os
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

cmake, build, version, app_expected = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "yes"
DESKTOP_ID = "app.tavlo.Tavlo"
MIME_TYPES = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "*.xlsx",
    "text/csv": "*.csv",
    "text/tab-separated-values": "*.tsv",
}
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def executable(path):
    return os.path.isfile(path) and os.stat(path).st_mode & stat.S_IXUSR


def desktop_entry(path):
    """The [Desktop Entry] group as a dict of raw values."""
    values, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            key, _, value = line.partition("=")
            if group == "[Desktop Entry]":
                check(key not in values, f"desktop entry: key {key} twice")
                values[key] = value
    return values


def exec_program(value):
    """The program of an Exec value: its first argument, unquoted as the desktop entry format says."""
    value = value.replace("\\\\", "\\")  # the string level's escape
    if not value.startswith('"'):
        return value.split(" ")[0]
    out, i = "", 1
    while i < len(value) and value[i] != '"':
        if value[i] == "\\" and i + 1 < len(value):
            i += 1
        out += value[i]
        i += 1
    return out


def check_desktop_files(prefix):
    entry_path = f"{prefix}/share/applications/{DESKTOP_ID}.desktop"
    if not check(os.path.isfile(entry_path), "share/applications has no desktop entry"):
        return
    entry = desktop_entry(entry_path)
    check(entry.get("Type") == "Application", "desktop entry: Type is not Application")
    check(entry.get("Name") == "Tavlo", "desktop entry: Name is not Tavlo")
    program = exec_program(entry.get("Exec", ""))
    check(program == f"{prefix}/bin/tavlo", f"desktop entry: Exec runs {program!r}, not the installed tavlo")
    check(entry.get("Exec", "").endswith(" %F"), "desktop entry: Exec does not take files (%F)")
    check(entry.get("TryExec") == f"{prefix}/bin/tavlo", "desktop entry: TryExec is not the installed tavlo")
    declared = set(filter(None, entry.get("MimeType", "").split(";")))
    check(declared == set(MIME_TYPES), f"desktop entry: MimeType lists {sorted(declared)}")
    icon = entry.get("Icon", "")
    check(os.path.isfile(f"{prefix}/share/icons/hicolor/scalable/apps/{icon}.svg"),
          f"the icon {icon!r} is not in share/icons/hicolor/scalable/apps")
    if os.path.isfile(f"{prefix}/share/icons/hicolor/scalable/apps/{icon}.svg"):
        root = ET.parse(f"{prefix}/share/icons/hicolor/scalable/apps/{icon}.svg").getroot()
        check(root.tag == "{http://www.w3.org/2000/svg}svg", "the icon is not an SVG image")
    validator = shutil.which("desktop-file-validate")
    if validator:
        run = subprocess.run([validator, entry_path], capture_output=True, text=True)
        check(run.returncode == 0 and not run.stdout.strip(),
              f"desktop-file-validate: {run.stdout.strip()} {run.stderr.strip()}")

    mime_path = f"{prefix}/share/mime/packages/{DESKTOP_ID}.xml"
    if check(os.path.isfile(mime_path), "share/mime/packages has no MIME package"):
        ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
        root = ET.parse(mime_path).getroot()
        check(root.tag == ns + "mime-info", "MIME package: root is not mime-info")
        globs = {t.get("type"): [g.get("pattern") for g in t.findall(ns + "glob")]
                 for t in root.findall(ns + "mime-type")}
        for mime, pattern in MIME_TYPES.items():
            check(pattern in globs.get(mime, []), f"MIME package: {mime} lacks the glob {pattern}")
        database = shutil.which("update-mime-database")
        if database:
            run = subprocess.run([database, f"{prefix}/share/mime"], capture_output=True, text=True,
                                 env=dict(os.environ, XDG_DATA_DIRS=f"{prefix}/share"))
            check(run.returncode == 0 and not run.stderr.strip(), f"update-mime-database: {run.stderr.strip()}")
            with open(f"{prefix}/share/mime/globs2", encoding="utf-8") as f:
                compiled = {tuple(line.split(":")[1:3]) for line in f.read().splitlines()
                            if not line.startswith("#")}
            for mime, pattern in MIME_TYPES.items():
                check((mime, pattern) in compiled, f"update-mime-database did not compile {pattern} as {mime}")


class Helper:
    """The installed tavlo-mcp on pipes, spoken to one JSON-RPC line at a time."""

    def __init__(self, program, environment):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=environment)
        self.pending = b""

    def ask(self, message, timeout=30):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise TimeoutError(f"no answer to {message['method']}")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise EOFError("tavlo-mcp closed its output")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# Stands in for the application at <prefix>/bin/tavlo: notes how it was started,
# answers one bridge request on $TAVLO_MCP_SOCKET and leaves.
STAND_IN = r'''#!/usr/bin/python3
import json, os, socket, sys
with open(os.environ["STAND_IN_RECORD"], "w") as f:
    json.dump({"program": os.path.realpath(sys.argv[0]), "arguments": sys.argv[1:]}, f)
listener = socket.socket(socket.AF_UNIX)
listener.bind(os.environ["TAVLO_MCP_SOCKET"])
listener.listen(1)
listener.settimeout(60)
connection, _ = listener.accept()
data = b""
while not data.endswith(b"\n"):
    chunk = connection.recv(65536)
    if not chunk:
        break
    data += chunk
request = json.loads(data)
result = {"content": [{"type": "text", "text": "stand-in answers " + request["tool"]}], "isError": False}
connection.sendall((json.dumps({"bridge": 1, "id": request["id"], "result": result}) + "\n").encode())
connection.close()
os.unlink(os.environ["TAVLO_MCP_SOCKET"])
'''


def check_helper(prefix, scratch):
    helper = f"{prefix}/libexec/tavlo/tavlo-mcp"
    # The real application, when installed, would open windows: the stand-in
    # takes its place in this throw-away prefix.
    app = f"{prefix}/bin/tavlo"
    if os.path.exists(app):
        os.remove(app)
    os.makedirs(f"{prefix}/bin", exist_ok=True)
    with open(app, "w") as f:
        f.write(STAND_IN)
    os.chmod(app, 0o755)

    environment = {
        "PATH": "/usr/bin:/bin",
        "HOME": scratch,
        "TAVLO_MCP_SOCKET": f"{scratch}/mcp.sock",
        "STAND_IN_RECORD": f"{scratch}/started.json",
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            environment[name] = os.environ[name]
    helper_process = Helper(helper, environment)
    try:
        reply = helper_process.ask({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                                    "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                               "clientInfo": {"name": "install-check", "version": "1"}}})
        server = reply.get("result", {}).get("serverInfo", {})
        # "dev" is what the helper reports when it cannot read Info.json.
        check(server.get("version") == version,
              f"installed tavlo-mcp reports version {server.get('version')!r}, not {version!r} from Info.json")
        helper_process.process.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
        reply = helper_process.ask({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                                    "params": {"name": "get_status", "arguments": {}}}, timeout=60)
        texts = [item.get("text", "") for item in reply.get("result", {}).get("content", [])]
        check(not reply.get("result", {}).get("isError") and "stand-in answers get_status" in texts,
              f"get_status through the installed helper: {reply}")
    finally:
        helper_process.close()
    if check(os.path.isfile(f"{scratch}/started.json"), "the installed helper did not start <prefix>/bin/tavlo"):
        with open(f"{scratch}/started.json") as f:
            started = json.load(f)
        check(started["program"] == os.path.realpath(app), f"the helper started {started['program']}")
        check(started["arguments"] == ["--launched-by-ai"], f"the application got {started['arguments']}")


def check_concurrent_installs(scratch):
    """Installs of one build into several prefixes at once, as parallel test runs do:
    each prefix must get a desktop entry that runs its own program. Only the
    packaging folder's install script runs, so the programs are not copied."""
    script = f"{build}/packaging/cmake_install.cmake"
    for attempt in range(2):
        prefixes = [f"{scratch}/parallel-{attempt}-{i}" for i in range(12)]
        runs = [subprocess.Popen([cmake, f"-DCMAKE_INSTALL_PREFIX={prefix}", "-P", script],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                for prefix in prefixes]
        for prefix, run in zip(prefixes, runs):
            _, errors = run.communicate()
            if not check(run.returncode == 0, f"concurrent install into {prefix} failed: {errors.strip()}"):
                return
            program = exec_program(desktop_entry(f"{prefix}/share/applications/{DESKTOP_ID}.desktop").get("Exec", ""))
            if not check(program == f"{prefix}/bin/tavlo",
                         f"concurrent install into {prefix}: the desktop entry runs {program!r}"):
                return
        for prefix in prefixes:
            shutil.rmtree(prefix)


def main():
    with tempfile.TemporaryDirectory(prefix="tavlo-install-") as scratch:
        # A prefix with a space and a dollar: the desktop entry must quote the program.
        prefix = f"{scratch}/my prefix $x"
        run = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            fail("cmake --install failed")
            return
        check(executable(f"{prefix}/libexec/tavlo/tavlo-mcp"), "libexec/tavlo/tavlo-mcp is missing")
        # The application runs each SQL query in it, found beside bin/tavlo.
        check(executable(f"{prefix}/libexec/tavlo/tavlo-sql"), "libexec/tavlo/tavlo-sql is missing")
        if app_expected:
            check(executable(f"{prefix}/bin/tavlo"), "bin/tavlo is missing")
        try:
            with open(f"{prefix}/share/tavlo/Info.json", encoding="utf-8") as f:
                info = json.load(f)
            check(info.get("CFBundleShortVersionString") == version, f"Info.json: {info}")
            check(len(info.get("TavloBuildDate", "")) == 10, f"Info.json: {info}")
        except (OSError, ValueError) as error:
            fail(f"share/tavlo/Info.json: {error}")
        check_desktop_files(prefix)
        check_concurrent_installs(scratch)
        check_helper(prefix, scratch)


main()
if failures:
    sys.exit(1)
print("install layout: all checks passed")
