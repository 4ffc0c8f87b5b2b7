"""Which packaged images teach and which are held out, and how they are read (stills and the
frames of the packaged video)."""
import os

import cv2

# Faces: (file, frame or None). The video's frames 0-179 teach, 200-250 are held out.
TRAIN_FACES = [("astronaut.png", None), ("basketball1.png", None)] + [("Megamind.avi", f) for f in range(0, 180, 3)]
HELD_OUT_FACES = [("messi5.jpg", None), ("basketball2.png", None)] + [("Megamind.avi", f) for f in range(200, 260, 10)]
# Teacher boxes that a look at the crops showed to be no face (a shoulder, foreheads cut at the
# hair line): file, frame, x, y.
REVIEWED_FALSE = {("messi5.jpg", -1, 244, 65), ("Megamind.avi", 108, 407, 23), ("Megamind.avi", 114, 394, 59),
                  ("Megamind.avi", 120, 388, 66)}
# Images without any human face.
TRAIN_NEGATIVES = ["baboon.jpg", "building.jpg", "fruits.jpg", "home.jpg", "board.jpg", "aero1.jpg", "leuvenA.jpg",
                   "stuff.jpg", "box_in_scene.png", "sudoku.png", "graf1.png", "coffee.png", "rocket.jpg"]
HELD_OUT_NEGATIVES = ["orange.jpg", "apple.jpg", "smarties.png", "chelsea.png", "motorcycle_left.png"]


def read(cache, name, frame=None):
    """The image as 8-bit BGR."""
    path = os.path.join(cache, name)
    if frame is None:
        image = cv2.imread(path, cv2.IMREAD_COLOR)
    else:
        video = cv2.VideoCapture(path)
        video.set(cv2.CAP_PROP_POS_FRAMES, frame)
        ok, image = video.read()
        image = image if ok else None
    if image is None:
        raise FileNotFoundError(f"{path} (frame {frame}); run fetch_faces.sh first")
    return image
