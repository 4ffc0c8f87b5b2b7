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

# Where fetch_face_api.sh puts the face-api package's demo photographs: its author's own, of women in
# groups of three to five, none of them in any other image here.
FACE_API_FOLDER = "faceapi/"
# The mesh teacher's stills (mesh_teacher.py). Its held-out split holds people who are in no image
# it teaches from: a family at a table, three men (one in glasses), a couple, a footballer and the
# astronaut. The held-out faces of the older teachers' figures (astronaut.png, messi5.jpg,
# basketball2.png) never teach; basketball2.png's man is basketball1.png's, so it is in neither side.
MESH_TRAIN = ["basketball1.png"] + [
    "dlib/" + n for n in ("2007_007763.jpg", "2008_001009.jpg", "2008_001322.jpg", "2008_002079.jpg",
                          "2008_004176.jpg", "2008_007676.jpg", "bald_guys.jpg", "Tom_Cruise_avp_2014_4.jpg")] + [
    FACE_API_FOLDER + f"sample{n}.jpg" for n in range(1, 7)]
# Where fetch_kphotoalbum.sh puts the album's demo photographs, turned upright.
KPHOTOALBUM_FOLDER = "kphotoalbum/"
# The album's photographs hold four people (its author in most of them, with three friends) and a few
# bystanders, none in any teaching image: a second held-out split, all of it, since its author's
# photographs join them all. These are the ones the teacher finds a face in (jesper.png's face fills
# the picture).
ALBUM_HELD_OUT = [KPHOTOALBUM_FOLDER + n + ".jpg" for n in (
    "anne_helene", "bar55", "bar55_2", "cold_water", "grand_canyon_1", "grand_canyon_2", "jesper_2", "new_wave_1",
    "new_wave_2", "pool", "pool_2", "qt-logo", "wayne")]
# The album's photographs without a human face (dogs and rabbits among them).
ALBUM_FACE_FREE = [KPHOTOALBUM_FOLDER + n + ".jpg" for n in (
    "blackie", "donna", "donna_2", "grand_canyon_3", "skagen", "skagen_2", "snow", "spiff", "spiff_2", "sunset")]
MESH_HELD_OUT = ["dlib/2008_002470.jpg", "dlib/2008_002506.jpg", "dlib/2009_004587.jpg", "messi5.jpg",
                 "astronaut.png"]
# Skin tone of the held-out people, judged by eye on the photographs in three bands (light: about
# Fitzpatrick I-II, medium: III-IV, dark: V-VI); colour measured on these photographs follows their
# light and exposure more than the skin. Per image the group of every face, or the faces' centres
# (x, y in pixels, the nearest one counts) with their groups.
SKIN_BY_EYE = {"dlib/2008_002470.jpg": "medium", "dlib/2009_004587.jpg": "light", "messi5.jpg": "light",
               "astronaut.png": "light",
               "dlib/2008_002506.jpg": [(167, 113, "medium"), (268, 145, "medium"), (386, 136, "light")],
               **{name: "light" for name in ALBUM_HELD_OUT}}


def held_out(name, frame):
    """Whether a labelled image is one that a held-out figure measures on: the mesh split's and the
    album's people with their renderings, the older figures' stills (the astronaut too) and the
    held-out video frames."""
    video = [(n, f) for n, f in HELD_OUT_FACES if f is not None]
    frames = [f for _, f in video]
    return (name in MESH_HELD_OUT or name in ALBUM_HELD_OUT or name.split("/")[0] in HELD_OUT_RENDERINGS or
            (name, None) in HELD_OUT_FACES or
            name in {n for n, _ in video} and min(frames) <= frame <= max(frames))


def training_images(labels):
    """The images (name, frame) of a box label file in order; a file that holds a held-out image
    is refused."""
    keys = sorted({(n, int(f)) for n, f, *_ in (line.split() for line in open(labels))})
    held = sorted({n for n, f in keys if held_out(n, f)})
    if held:
        raise SystemExit(f"held-out images in {labels}: {held}")
    return keys


def skin_group(name, centre):
    groups = SKIN_BY_EYE[name]
    if isinstance(groups, str):
        return groups
    return min(groups, key=lambda g: (g[0] - centre[0]) ** 2 + (g[1] - centre[1]) ** 2)[2]


# Where fetch_dlib_faces.sh puts the dlib source package's example faces in the cache.
DLIB_FOLDER = "dlib/"
# Where fetch_face_free.sh puts the face detector's hard negatives, and make_detnet_data.py its
# made camera frames.
FACE_FREE_FOLDER = "face-free/"
SCENES_FOLDER = "scenes/"
# make_detnet_data.py's training photographs with a face rendered at a new pose, among its made images.
POSED_PHOTOGRAPHS = SCENES_FOLDER + "posed-"
# posed_split.py's folders of photographs with a face rendered at a new pose (posed/, posed_train1/, ...).
RENDERINGS_FOLDER = "posed"
# The folders the held-out splits' renderings go to (posed_split.py's default, and the album's).
HELD_OUT_RENDERINGS = (RENDERINGS_FOLDER, "posed_album")


def is_rendering(name):
    return name.split("/")[0].startswith(RENDERINGS_FOLDER)


def detector_negatives(cache):
    """The face-free images the face detector learns from: the training ones and, where
    fetch_face_free.sh and fetch_dlib_faces.sh have run, the hard negatives (and dlib's dogs)."""
    folder = os.path.join(cache, FACE_FREE_FOLDER)
    extra = sorted(FACE_FREE_FOLDER + n for n in os.listdir(folder) if not n.startswith(".")) \
        if os.path.isdir(folder) else []
    dogs = [DLIB_FOLDER + "dogs.jpg"] if os.path.isfile(os.path.join(cache, DLIB_FOLDER, "dogs.jpg")) else []
    return TRAIN_NEGATIVES + extra + dogs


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


def provenance_of_labels(labels):
    """Provenance lines shared by everything trained from a label file's face boxes: the teachers,
    the images and what is held out."""
    names = sorted({line.split()[0] for line in open(labels)})
    dlib_stills = [n[len(DLIB_FOLDER):] for n in names if n.startswith(DLIB_FOLDER)]
    lines = [
        "Teacher: OpenCV frontal-face cascades haarcascade_frontalface_alt2.xml confirmed by",
        "  haarcascade_frontalface_default.xml (Debian opencv-data 4.6.0+dfsg-12, BSD-3-Clause),",
        "  boxes reviewed by eye (rejected ones in tools/facedata/face_sources.py).",
    ]
    if dlib_stills:
        lines += ["Teacher of the dlib stills: dlib's CNN face detector mmod_human_face_detector.dat (public domain,",
                  "  CC0 1.0), from Debian's dlib 19.24+dfsg-1 source package, by tools/facedata/dlib_face_teacher.cpp."]
    lines += [
        "Images (Debian packages, never committed):",
        "  python3-skimage 0.19.3-8: skimage/data/astronaut.png (NASA photograph, public domain)",
        "  opencv-doc 4.6.0+dfsg-12 (Apache-2.0 AND BSD-3-Clause per its copyright file):",
        "    examples/data/basketball1.png, examples/data/Megamind.avi frames 0-177 every 3rd,",
        "    face-free: " + ", ".join(TRAIN_NEGATIVES),
    ]
    if dlib_stills:
        lines += ["  dlib source package 19.24+dfsg-1, examples/faces: " + ", ".join(dlib_stills)]
    return lines + [
        "Held out (not trained on): " + ", ".join(sorted({n for n, _ in HELD_OUT_FACES})) +
        " (video frames 200-250), face-free " + ", ".join(HELD_OUT_NEGATIVES),
    ]


def breadth_of_labels(labels):
    """What a label file's faces span, for a provenance's limits: faces, stills and the video."""
    keys = [tuple(line.split()[:2]) for line in open(labels)]
    stills = {n for n, f in keys if int(f) < 0}
    video = len(stills) < len({n for n, _ in keys})
    return f"{len(keys)} faces in {len(stills)} photographs" + (" and one animated film" if video else "")
