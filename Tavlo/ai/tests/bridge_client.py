# A client of the application's bridge socket, as tavlo-mcp would be, that sends
# good, malformed, unknown-tool and oversized request lines and checks the
# answers. Run by AIBridgeServerTests:  bridge_client.py <socket path>
# Prints one line per check; exits 1 at the first answer that is not expected.
import json
import socket
import sys
import time

path = sys.argv[1]


def connect():
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Only a guard: on a loaded machine under the sanitizers an answer may be slow.
    client.settimeout(120)
    client.connect(path)
    return client


def read_all(client):
    data = b""
    while True:
        try:
            chunk = client.recv(65536)
        except (ConnectionResetError, BrokenPipeError):
            return data
        if not chunk:
            return data
        data += chunk


def send(line, client=None):
    client = client or connect()
    client.sendall(line.encode() + b"\n")
    return client


def answer(client):
    data = read_all(client)
    client.close()
    if not data.endswith(b"\n") or data.count(b"\n") != 1:
        fail("not one answer line: %r" % data[:200])
    return json.loads(data)


def request(tool, arguments=None, id="r", client_name=None, bridge=1):
    message = {"bridge": bridge, "id": id, "tool": tool, "arguments": arguments or {}}
    if client_name is not None:
        message["client"] = client_name
    return json.dumps(message)


def text_result(text, is_error):
    return {"content": [{"type": "text", "text": text}], "isError": is_error}


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def expect(name, got, wanted):
    if got != wanted:
        fail("%s: got %r, wanted %r" % (name, got, wanted))
    print("ok - " + name)


unreadable = ("Tavlo could not read the request from its AI helper. Ask the user to restart their AI app "
              "(Claude or Claude Code).")

# A good line.
expect("good request", answer(send(request("get_status", id="A", client_name="claude-code"))),
       {"bridge": 1, "id": "A", "result": text_result('{"workbooks":[]}', False)})

# Malformed lines: not JSON, JSON but no request, a request without its tool.
for line in ["not json", "{}", '{"bridge":1,"id":"C","arguments":{}}', "[1,2]"]:
    expect("malformed " + line, answer(send(line)), {"bridge": 1, "id": "", "result": text_result(unreadable, True)})

# An unknown tool and another bridge version.
expect("unknown tool", answer(send(request("Get_Status", id="B"))),
       {"bridge": 1, "id": "B", "result": text_result(
           "This Tavlo does not have the tool Get_Status. Ask the user to update Tavlo.", True)})
expect("other bridge version", answer(send(request("get_status", id="V", bridge=2))),
       {"bridge": 1, "id": "V", "result": text_result(
           "This Tavlo and its AI helper come from different versions. Ask the user to restart their AI app.",
           True)})

# A line above 64 MiB is refused: the connection closes without an answer.
client = connect()
chunk = b"x" * (1 << 20)
try:
    for _ in range(65):
        client.sendall(chunk)
except (BrokenPipeError, ConnectionResetError):
    pass
expect("oversized line gets no answer", read_all(client), b"")
client.close()


def arrived():
    """How many calls other than get_status have reached the application's main thread."""
    result = answer(send(request("get_status", {"arrived": True}, id="P")))["result"]
    return json.loads(result["content"][0]["text"])["arrived"]


def wait_until_arrived(count):
    """Waits until `count` such calls have arrived, so that the next call arrives
    after them however slow the machine."""
    while arrived() < count:
        time.sleep(0.01)


# Two writes run in arrival order behind an open_file that waits for its
# document, while get_status answers at once (and lets open_file finish).
before = arrived()
opening = send(request("open_file", id="O"))
wait_until_arrived(before + 1)
first = send(request("write_cells", {"n": 1}, id="W1"))
wait_until_arrived(before + 2)
second = send(request("write_cells", {"n": 2}, id="W2"))
wait_until_arrived(before + 3)
expect("get_status while open_file waits", answer(send(request("get_status", {"release": True}, id="S"))),
       {"bridge": 1, "id": "S", "result": text_result('{"workbooks":[]}', False)})
expect("open_file", answer(opening)["result"], text_result('{"opened":true}', False))
expect("first write", answer(first)["result"], text_result('{"ran":[1]}', False))
expect("second write", answer(second)["result"], text_result('{"ran":[1,2]}', False))
print("done")
