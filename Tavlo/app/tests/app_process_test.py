# The application as a process, under the offscreen platform with private
# folders: started with a file it opens it (seen through the AI bridge's
# get_status); a second start with another file hands it to the first and
# exits; snapshot mode with an absurd size draws the default size and starts
# nothing; SIGTERM quits cleanly and removes the sockets. Where the socket of
# the hand-over to a running instance cannot be made it starts all the same,
# says so in one line and opens its file.
#   app_process_test.py <tavlo executable> <fixture.xlsx>
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

tavlo, fixture = sys.argv[1], sys.argv[2]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def get_status(path):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(10)
    client.connect(path)
    client.sendall(json.dumps({"bridge": 1, "id": "t", "tool": "get_status", "arguments": {}}).encode() + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        chunk = client.recv(65536)
        if not chunk:
            break
        data += chunk
    client.close()
    result = json.loads(data)["result"]
    return json.loads(result["content"][0]["text"])


def open_paths(path):
    return [workbook["path"] for workbook in get_status(path).get("workbooks", [])]


def wait_for(what, check, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if check():
                return
        except OSError:
            pass
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def stderr_lines_until(process, last_prefix, seconds=20):
    """The lines the process wrote on standard error up to one starting with last_prefix."""
    deadline = time.monotonic() + seconds
    pending, lines = b"", []
    while time.monotonic() < deadline:
        if process.poll() is not None and not select.select([process.stderr], [], [], 0)[0]:
            fail("it ended with %d: %s" % (process.returncode, (b"\n".join(lines) + pending).decode()))
        if not select.select([process.stderr], [], [], 0.1)[0]:
            continue
        chunk = os.read(process.stderr.fileno(), 65536)
        pending += chunk
        *done, pending = pending.split(b"\n")
        lines += [line.decode() for line in done]
        if any(line.startswith(last_prefix) for line in lines):
            return lines
    fail("timed out waiting for a line starting with " + last_prefix)


def terminate(process, what):
    process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        fail(what + ": SIGTERM did not end the application")
    if status != 0:
        fail("%s: SIGTERM ended the application with %d" % (what, status))


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG: " + path)
    return struct.unpack(">II", header[16:24])


folder = tempfile.mkdtemp(prefix="tavlo-process-")
try:
    first_file = os.path.join(folder, "first.xlsx")
    shutil.copy(fixture, first_file)
    second_file = os.path.join(folder, "second.csv")
    with open(second_file, "w") as table:
        table.write("name,amount\nx,1\ny,2\n")
    bridge = os.path.join(folder, "run", "mcp.sock")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TAVLO_MCP_SOCKET=bridge,
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_CACHE_HOME=os.path.join(folder, "cache"))

    first = subprocess.Popen([tavlo, first_file], env=env, cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for("the first file to open", lambda: open_paths(bridge) == [first_file])
    print("ok: started with a file, it is open")

    second = subprocess.run([tavlo, "second.csv"], env=env, cwd=folder, timeout=20,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if second.returncode != 0:
        fail("the second start ended with %d: %s" % (second.returncode, second.stderr.decode()))
    wait_for("the handed-over file to open", lambda: open_paths(bridge) == [first_file, second_file])
    if first.poll() is not None:
        fail("the first instance ended")
    print("ok: a second start hands its file to the first and exits")

    picture = os.path.join(folder, "snapshot.png")
    snapshot = subprocess.run([tavlo, "--snapshot-input", first_file, "--snapshot-output", picture,
                               "--size", "1e9x1e9"], env=env, timeout=30,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if snapshot.returncode != 0 or b"snapshot written to " + picture.encode() not in snapshot.stdout:
        fail("snapshot mode: %d %r %r" % (snapshot.returncode, snapshot.stdout, snapshot.stderr))
    if png_size(picture) != (1280, 800):
        fail("an absurd size drew %r, not the default 1280 x 800" % (png_size(picture),))
    print("ok: snapshot mode beside a running instance draws the default size for 1e9x1e9")

    first.send_signal(signal.SIGTERM)
    try:
        status = first.wait(timeout=15)
    except subprocess.TimeoutExpired:
        first.kill()
        fail("SIGTERM did not end the application")
    if status != 0:
        fail("SIGTERM ended the application with %d: %s" % (status, first.stderr.read().decode()))
    for left in (bridge, os.path.join(os.path.dirname(bridge), "instance.sock")):
        if os.path.exists(left):
            fail("left behind after quitting: " + left)
    print("ok: SIGTERM quits cleanly and removes the sockets")

    # Where the hand-over socket cannot be made: a folder with room for
    # mcp.sock in a socket address but not for instance.sock beside it (as a
    # 63-byte home gives), a folder that cannot be made, a folder others may
    # write into (as one another user made first).
    plain_file = os.path.join(folder, "plain-file")
    open(plain_file, "w").close()
    open_folder = os.path.join(folder, "open")
    os.mkdir(open_folder)
    os.chmod(open_folder, 0o777)
    long_folder = os.path.join(folder, "l" * (103 - len(folder) - 1 - len("/mcp.sock")))
    cases = [("a folder too long for instance.sock", os.path.join(long_folder, "mcp.sock"), True),
             ("a folder that cannot be made", os.path.join(plain_file, "run", "mcp.sock"), False),
             ("a folder others may write", os.path.join(open_folder, "mcp.sock"), False)]
    for index, (name, socket_path, bridge_listens) in enumerate(cases):
        case_env = dict(env, TAVLO_MCP_SOCKET=socket_path, XDG_DATA_HOME=os.path.join(folder, "data%d" % index))
        process = subprocess.Popen([tavlo, first_file], env=case_env, cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if bridge_listens:
            lines = stderr_lines_until(process, "tavlo: ")
            wait_for(name + ": the file to open", lambda: open_paths(socket_path) == [first_file])
        else:
            lines = stderr_lines_until(process, "Tavlo AI bridge: ")
        said = [line for line in lines if line.startswith("tavlo: ")]
        if len(said) != 1 or "later launches" not in said[0]:
            fail("%s: expected one line about the hand-over, got %r" % (name, lines))
        terminate(process, name)
        print("ok: with %s it starts without the hand-over and says so once" % name)
finally:
    shutil.rmtree(folder, ignore_errors=True)
