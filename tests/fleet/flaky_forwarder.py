"""A TCP forwarder that drops its first connections, as a host does whose
sshd is briefly overloaded: each of the first DROPS connections is accepted
and closed before SSH's banner, every later one is passed to TARGET.
    flaky_forwarder.py PORT_FILE DROPS TARGET_HOST TARGET_PORT
It listens on a free loopback port, which it writes to PORT_FILE."""
import socket
import sys
import threading

port_file, drops, target_host, target_port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
with open(port_file, "w") as out:
    out.write(str(listener.getsockname()[1]))
while True:
    client, _ = listener.accept()
    if drops > 0:
        drops -= 1
        client.close()
        continue
    upstream = socket.create_connection((target_host, target_port))
    for source, sink in ((client, upstream), (upstream, client)):
        threading.Thread(target=pump, args=(source, sink), daemon=True).start()
