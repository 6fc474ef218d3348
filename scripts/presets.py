#!/usr/bin/env python3
"""The configurations of CMakePresets.json, for the scripts that walk them.

    presets.py configure          the visible configure presets, in file order
    presets.py test               the visible test presets
    presets.py binary-dir NAME    a configure preset's build folder
"""
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load():
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as presets_file:
        return json.load(presets_file)


def visible(presets):
    return [preset["name"] for preset in presets if not preset.get("hidden")]


def binary_dir(presets, name):
    by_name = {preset["name"]: preset for preset in presets}
    preset = by_name[name]
    while "binaryDir" not in preset:
        preset = by_name[preset["inherits"]]
    return preset["binaryDir"].replace("${sourceDir}", ROOT).replace("${presetName}", name)


def main(arguments):
    presets = load()
    if arguments == ["configure"]:
        print("\n".join(visible(presets["configurePresets"])))
    elif arguments == ["test"]:
        print("\n".join(visible(presets["testPresets"])))
    elif len(arguments) == 2 and arguments[0] == "binary-dir":
        print(binary_dir(presets["configurePresets"], arguments[1]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
