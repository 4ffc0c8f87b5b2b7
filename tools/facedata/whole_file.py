"""Files written whole or not at all: a temporary file, flushed to disk, then renamed over."""
import os


def write_whole(path, data, mode="wb"):
    with open(path + ".tmp", mode) as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(path + ".tmp", path)
