"""The face mesh teacher: MediaPipe's face detector (full range) and face mesh (with the iris
refinement) run offline in headless Chromium over the cache's stills.

    mesh_teacher.py <mediapipe folder> <image cache> <labels out> image [image ...]

<mediapipe folder> is fetch_mediapipe.sh's. The page (mesh_teacher.html) and the two solutions are
served on 127.0.0.1 only, Chromium may resolve no other host, and the run ends with Chromium. Per
face a label line (mesh_points.read_mesh_labels reads them): file, frame (-1), the detector's
score and box x y w h, its six keypoints (x y), the number of mesh points (478, or 0 where the mesh
found no face in the box's surroundings) and each point's x y z, all in image pixels with pixel
centres at whole numbers (z in the scale of x, smaller towards the camera). Beside the labels, <labels out>.tessellation.json: the
mesh's triangle edges as the package gives them."""
import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

import whole_file

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGE_SECONDS = 1200


def serve(mediapipe, cache, images):
    results = {}
    state = {"tessellation": None, "failed": None, "done": threading.Event(), "last": time.monotonic()}
    roots = {"/fd/": os.path.join(mediapipe, "face_detection"), "/fm/": os.path.join(mediapipe, "face_mesh"),
             "/img/": cache}

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _send(self, body, kind):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/job":
                return self._send(json.dumps({"images": images}).encode(), "application/json")
            if path == "/":
                return self._send(open(os.path.join(HERE, "mesh_teacher.html"), "rb").read(), "text/html")
            for prefix, root in roots.items():
                if path.startswith(prefix):
                    name = os.path.normpath(path[len(prefix):])
                    file = os.path.join(root, name)
                    if name.startswith("..") or not os.path.isfile(file):
                        break
                    kinds = {".js": "text/javascript", ".wasm": "application/wasm"}
                    return self._send(open(file, "rb").read(),
                                      kinds.get(os.path.splitext(file)[1], "application/octet-stream"))
            self.send_error(404)

        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"])).decode()
            self._send(b"", "text/plain")
            if self.path == "/result":
                name, *lines = body.split("\n")
                results[name] = [line for line in lines if line]
                state["last"] = time.monotonic()
                print(f"mesh_teacher: {name}: {len(results[name])} faces", file=sys.stderr)
            elif self.path == "/log":
                print(f"mesh_teacher: {body}", file=sys.stderr)
            elif self.path == "/tessellation":
                state["tessellation"] = json.loads(body)
            elif self.path == "/failed":
                state["failed"] = body
                state["done"].set()
            elif self.path == "/done":
                state["done"].set()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, results, state


def chromium(url, profile):
    return subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", f"--user-data-dir={profile}", "--use-gl=angle",
         "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_RUNTIME_DIR=profile))


def main():
    mediapipe, cache, out, *images = sys.argv[1:]
    server, results, state = serve(mediapipe, cache, images)
    header, written = provenance(mediapipe), 0
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser = chromium(f"http://127.0.0.1:{server.server_address[1]}/", profile)
        try:
            # A shared machine may take minutes an image: the run fails only when no image has
            # come back for IMAGE_SECONDS. What has come back is written as it comes.
            while not state["done"].wait(timeout=5) and time.monotonic() - state["last"] < IMAGE_SECONDS:
                if len(results) > written:
                    written = len(results)
                    write(out, images, results, state["tessellation"], header)
        finally:
            browser.kill()
            browser.wait()
            server.shutdown()
    write(out, images, results, state["tessellation"], header)
    if state["failed"] or len(results) != len(images):
        sys.exit(f"mesh_teacher: the page failed: {state['failed'] or 'no image came back in time'}")


def label_line(page_line):
    """A label line from the page's: the frame added, and pixel centres moved to whole numbers (the
    page measures in continuous coordinates, where a pixel spans [i, i + 1)). A face the mesh found
    nothing in ends in an empty point list, so the fields are split on any run of spaces."""
    name, *fields = page_line.split()
    values = [float(v) for v in fields]
    for at in [1, 2] + list(range(5, 17)):
        values[at] -= 0.5
    count = int(values[17])
    for at in range(18, 18 + 3 * count, 3):
        values[at] -= 0.5
        values[at + 1] -= 0.5
    return " ".join([name, "-1", f"{values[0]:.4f}"] + [f"{v:.2f}" for v in values[1:17]] + [str(count)] +
                    [f"{v:.2f}" for v in values[18:]])


def provenance(mediapipe):
    """Header lines naming the teachers: package, version, licence and each model file's sha256."""
    lines = ["# Mesh teacher labels by tools/facedata/mesh_teacher.py (offline, headless "
             + subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip() + ")"]
    for folder, models in (("face_detection", ["face_detection_full_range_sparse.tflite",
                                               "face_detection_short_range.tflite"]),
                           ("face_mesh", ["face_mesh_solution_packed_assets.data"])):
        package = json.load(open(os.path.join(mediapipe, folder, "package.json")))
        lines.append(f"# {package['name']} {package['version']} ({package['license']})")
        for model in models:
            digest = hashlib.sha256(open(os.path.join(mediapipe, folder, model), "rb").read()).hexdigest()
            lines.append(f"#   {model} sha256 {digest}")
    lines.append("# file frame score box(x y w h) keypoints(6 x y) count mesh(count x y z); pixel centres at whole numbers")
    return lines


def write(out, images, results, tessellation, header):
    lines = header + [label_line(line) for name in images for line in results.get(name, [])]
    whole_file.write_whole(out, "".join(line + "\n" for line in lines), "w")
    whole_file.write_whole(out + ".tessellation.json", json.dumps(tessellation), "w")


if __name__ == "__main__":
    main()
