"""Writes the trace benchmark's maps into <out>/maps: the hall of pillars,
and it and the demo map (which the build writes already) in the layout whose
node planes face either way ("<name>_assplit"), to time the two side by side."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "mapbuild")
sys.path.insert(0, TOOL)
import mapbuild  # noqa: E402


def main(out):
    maps = os.path.join(out, "maps")
    os.makedirs(maps, exist_ok=True)
    for name in ("tworooms", "hall"):
        m = mapbuild.build_from_description(os.path.join(TOOL, name + ".py"))
        for suffix, writer in (("", mapbuild.Writer), ("_assplit", mapbuild.AsSplitWriter)):
            if name + suffix == "tworooms":
                continue
            with open(os.path.join(maps, name + suffix + ".bsp"), "wb") as f:
                f.write(writer(m).bytes())


if __name__ == "__main__":
    main(sys.argv[1])
