"""apt's way out of a network namespace that has only loopback.

Outside, serve() listens on a Unix socket and connects each client to the
mirror. Inside (this file run as a program after `unshare -n`), loopback is
brought up, a TCP port on 127.0.0.1 is relayed to that Unix socket, and the
command given is run. apt inside uses the port as its HTTP proxy, so it sends
absolute request URIs with the mirror's Host header, which the mirror accepts
as they are: the relay only copies bytes.

    relay.py SOCKET PORT -- COMMAND...
"""

import socket
import subprocess
import sys
import threading

CHUNK = 1 << 16
BACKLOG = 64


def _pump(src, dst):
    try:
        while data := src.recv(CHUNK):
            dst.sendall(data)
    except OSError:
        pass
    finally:
        # Let the other direction finish what it is sending.
        for sock, how in ((dst, socket.SHUT_WR), (src, socket.SHUT_RD)):
            try:
                sock.shutdown(how)
            except OSError:
                pass


def _join(client, upstream):
    def run():
        with client, upstream:
            back = threading.Thread(target=_pump, args=(upstream, client), daemon=True)
            back.start()
            _pump(client, upstream)
            back.join()
    threading.Thread(target=run, daemon=True).start()


def _accept_forever(listener, connect):
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return  # the listener was closed
        try:
            upstream = connect()
        except OSError:
            client.close()
            continue
        _join(client, upstream)


def serve(path, host, port):
    """Listens on the Unix socket path and relays each connection to
    host:port, in a daemon thread; returns the listening socket, whose
    close() ends it."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(BACKLOG)
    threading.Thread(target=_accept_forever, daemon=True,
                     args=(listener, lambda: socket.create_connection((host, port)))).start()
    return listener


def _inside(path, port, command):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(BACKLOG)

    def connect():
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path)
        return sock
    threading.Thread(target=_accept_forever, args=(listener, connect), daemon=True).start()
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sock_path, port_text, sep, *cmd = sys.argv[1:]
    if sep != "--" or not cmd:
        sys.exit(__doc__)
    status = _inside(sock_path, int(port_text), cmd)
    sys.exit(status if status >= 0 else 128 - status)
