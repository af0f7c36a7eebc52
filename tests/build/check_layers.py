#!/usr/bin/env python3
"""Checks that the source tree keeps its layering.

Every library folder has a tier. A folder may include headers from, and link to targets of, folders
in lower tiers only; folders in one tier are peers and use none of each other. tests/, fuzz/ and
bench/ stand above everything: they may include anything and nothing may include them.

The order follows the layout table of the design notes (platform at the bottom, the server at the
top). Among the platform folders, from what they use today:
  - platform/os is the base; platform/ui draws on it;
  - the colour engine (color) uses nothing of ours;
  - the stand-ins for one outside library each (ipc, binding, resources) use at most os and color
    (the graphics manager in binding converts its pixels through the colour engine);
  - platform/xmp sits above them, so that the PDF, image-reading and movie stand-ins may read XMP;
  - platform/ui and then platform/gdi (drawing into the windows' surfaces) come next;
  - platform/controls (the native controls that paint themselves, "EDIT" and "COMBOBOX") sits
    above both, so that each control keeps its behaviour and its painting in one place.
The UI framework's folders are one tier each, in the order of its layers: the pane base (panes)
under the controls, which every control derives from, and the composite containers above them.

Private parts: the window system (platform/ui) and the drawing layer (platform/gdi) keep their
internals in a detail namespace and a few private headers; no other folder includes those headers
or names that namespace. The drawing layer uses what platform/ui/DrawingInterface.h offers.

Narrow uses: the window system's test hooks (platform/ui/TestHooks.h) are for tests, fuzz targets
and benchmarks only, so no production source outside the window system includes them; and the
framework's core, which the service uses too, takes only the window system's points and rectangles
(platform/ui/Geometry.h), so it sees no window.

System headers: the platform layer stands in for the operating system, so only platform/ may
include the headers of its interfaces (files, folders, processes, modules, sockets, signals,
memory mapping). The foundation is its own base layer and may use the few that its allocator,
log file, thread identity, named pipe and TCP channel need (FOUNDATION_SYSTEM_HEADERS).

Rooms: a library folder may be arranged in sub-folders ("rooms") that are tiers of their own inside
the folder (ROOMS, lowest first). Outside the folder they count as the folder; inside it a room
includes only rooms below it, rooms in one tier are peers, and every source of the folder sits in a
room. The PDF library keeps its drawing at the bottom, then the worker process (which draws with
it), then the service's side of the workers (which starts and talks to that process), then the
reading of a document's structure (which bounds each reading by a worker first).

Usage: check_layers.py [SOURCE_ROOT]; prints one line per violation, exit status 1 when any.
"""

import os
import re
import sys

TIERS = [
    ["platform/os"],
    ["platform/color"],
    ["platform/ipc", "platform/binding", "platform/resources"],
    ["platform/xmp"],
    ["platform/pdf", "platform/imaging", "platform/movie"],
    ["platform/ui"],
    ["platform/gdi"],
    ["platform/controls"],
    ["foundation"],
    ["framework/core"],
    ["jpeg"],
    ["resize"],
    ["pixelprocs"],
    ["vantorcommon"],
    ["thumbmeta"],
    ["thumbmeta/formats"],
    ["pluginhost"],
    ["pluginhost/display"],
    ["rtl"],
    ["framework/process"],
    ["framework/graphics"],
    ["framework/views"],
    ["framework/panes"],
    ["framework/controls"],
    ["framework/containers"],
    ["server"],
    ["plugins"],
    ["plugins/host", "plugins/support"],
    ["plugins/adapter"],
    ["plugins/swatchbook", "plugins/iff"],
]

# Rooms inside one library folder (one target), lowest first; see the notes above.
ROOMS = {
    "platform/pdf": [
        ["platform/pdf/drawing"],
        ["platform/pdf/worker"],
        ["platform/pdf/workerhost"],
        ["platform/pdf/structure"],
    ],
}

# Above every tier: may include anything; nothing below may include them.
EXEMPT_ROOTS = ["tests", "fuzz", "bench", "tools"]

# Headers of operating-system interfaces (by name, or by folder for the sys/, net and linux
# trees). Standard C and C++ headers, compiler intrinsics and outside libraries stay open.
SYSTEM_HEADERS = {
    "csignal", "dirent.h", "dlfcn.h", "execinfo.h", "fcntl.h", "ftw.h", "glob.h", "grp.h", "ifaddrs.h",
    "link.h", "malloc.h", "mqueue.h", "netdb.h", "poll.h", "pthread.h", "pwd.h", "sched.h", "semaphore.h",
    "signal.h", "spawn.h", "syslog.h", "termios.h", "ucontext.h", "unistd.h", "utime.h", "wait.h",
}
SYSTEM_HEADER_FOLDERS = ("sys/", "netinet/", "arpa/", "net/", "linux/", "asm/", "bits/")
SYSTEM_HEADER_LAYERS = ("platform/",)
FOUNDATION_SYSTEM_HEADERS = {
    "malloc.h", "netinet/in.h", "netinet/tcp.h", "sys/mman.h", "sys/socket.h", "sys/stat.h",
    "sys/syscall.h", "unistd.h",
}

# The private parts of the window system and the drawing layer: headers no other folder may
# include and a namespace no other folder may name. The drawing layer reaches the window system
# through Ui.h and platform/ui/DrawingInterface.h (namespace ui::drawing), never its detail.
PRIVATE_HEADERS = {
    "platform/ui": {
        "platform/ui/Desktop.h", "platform/ui/HandleTable.h", "platform/ui/MenuState.h", "platform/ui/State.h",
        "platform/ui/WindowManager.h",
    },
    "platform/gdi": {"platform/gdi/Objects.h"},
    "platform/controls": {"platform/controls/Procedures.h"},
}
PRIVATE_NAMESPACES = {"platform/ui": "ui::detail", "platform/gdi": "gdi::detail", "platform/controls": "ui::native"}

# Headers that outside their own folder only tests, fuzz targets and benchmarks include.
TEST_ONLY_HEADERS = {"platform/ui/TestHooks.h"}

# Layers that may use only some headers of a lower folder: {layer: {folder: allowed headers}}.
NARROW_USES = {"framework/core": {"platform/ui": {"platform/ui/Geometry.h"}}}

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SKIP_TOP = {".git", "build", "cmake", "scripts"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def tier_table():
    return {folder: index for index, tiers in enumerate(TIERS) for folder in tiers}


def layer_of(path, tiers):
    """The layer folder that holds path (the longest prefix in the table), or None."""
    parts = path.split("/")
    for n in range(len(parts) - 1, 0, -1):
        prefix = "/".join(parts[:n])
        if prefix in tiers:
            return prefix
    return None


def room_of(path, layer):
    """(room, tier index) of path inside its layer's rooms; (None, None) where the layer has none
    or path is in none of them."""
    for index, rooms in enumerate(ROOMS.get(layer, [])):
        for room in rooms:
            if path.startswith(room + "/"):
                return room, index
    return None, None


def is_exempt(path):
    return path.split("/", 1)[0] in EXEMPT_ROOTS


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top in SKIP_TOP or top.startswith(".") or top.startswith("build"):
            continue
        full_top = os.path.join(root, top)
        if not os.path.isdir(full_top):
            continue
        for folder, dirs, files in os.walk(full_top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve_include(root, including, kind, name, top_folders):
    """The tree path an include names, or None for a header from outside the tree."""
    if kind == '"':
        local = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
        if not local.startswith("..") and os.path.isfile(os.path.join(root, local)):
            return local
    rooted = os.path.normpath(name).replace(os.sep, "/")
    if rooted.startswith(".."):
        return None
    if os.path.isfile(os.path.join(root, rooted)) or rooted.split("/", 1)[0] in top_folders:
        return rooted
    return None


def is_system_header(name):
    return name in SYSTEM_HEADERS or name.startswith(SYSTEM_HEADER_FOLDERS)


def system_header_refused(layer, name):
    """True when a source of layer may not include the system header name."""
    if not is_system_header(name) or layer.startswith(SYSTEM_HEADER_LAYERS):
        return False
    return not (layer == "foundation" and name in FOUNDATION_SYSTEM_HEADERS)


def include_violations(root):
    tiers = tier_table()
    top_folders = {f.split("/", 1)[0] for f in tiers} | set(EXEMPT_ROOTS)
    problems = []
    for path in source_files(root):
        if is_exempt(path):
            continue
        layer = layer_of(path, tiers)
        if layer is None:
            problems.append(f"{path}: folder has no place in the layer table")
            continue
        room, room_tier = room_of(path, layer)
        if layer in ROOMS and room is None:
            problems.append(f"{path}: file has no place among the rooms of {layer}")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE_RE.finditer(text):
            line = text.count("\n", 0, match.start(2)) + 1
            if match.group(1) == "<" and system_header_refused(layer, match.group(2)):
                problems.append(f"{path}:{line}: {layer} includes the system header <{match.group(2)}>, which only the platform layer may use")
                continue
            target = resolve_include(root, path, match.group(1), match.group(2), top_folders)
            if target is None:
                continue
            if is_exempt(target):
                problems.append(f"{path}:{line}: includes test code {target}")
                continue
            other = layer_of(target, tiers)
            if other is not None and other == layer and room is not None:
                other_room, other_tier = room_of(target, other)
                if other_room is not None and other_room != room and other_tier >= room_tier:
                    problems.append(f"{path}:{line}: {room} includes {target} from {other_room}, which is not below it")
                continue
            if other is None or other == layer:
                continue
            if tiers[other] >= tiers[layer]:
                problems.append(f"{path}:{line}: {layer} includes {target} from {other}, which is not below it")
    return problems


def layered_sources(root):
    """(path, layer, text) of every layered source that is not exempt."""
    tiers = tier_table()
    for path in source_files(root):
        if is_exempt(path):
            continue
        layer = layer_of(path, tiers)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            yield path, layer, f.read()


def includes_of_other_layers(root):
    """(path, layer, text, line, target, owner) of every include a layered source makes of
    another layer's file."""
    tiers = tier_table()
    top_folders = {f.split("/", 1)[0] for f in tiers} | set(EXEMPT_ROOTS)
    for path, layer, text in layered_sources(root):
        for match in INCLUDE_RE.finditer(text):
            target = resolve_include(root, path, match.group(1), match.group(2), top_folders)
            owner = layer_of(target, tiers) if target is not None else None
            if owner is None or owner == layer:
                continue
            yield path, layer, text.count("\n", 0, match.start(2)) + 1, target, owner


def private_part_violations(root):
    """Uses of another folder's private headers or detail namespace (tests are above the rule)."""
    names = {owner: re.compile(r"\b" + re.escape(ns) + r"\b") for owner, ns in PRIVATE_NAMESPACES.items()}
    problems = []
    for path, layer, line, target, owner in includes_of_other_layers(root):
        if target in PRIVATE_HEADERS.get(owner, ()):
            problems.append(f"{path}:{line}: {layer} includes {target}, a private header of {owner}")
    for path, layer, text in layered_sources(root):
        for owner, pattern in names.items():
            if owner == layer:
                continue
            for match in pattern.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{path}:{line}: {layer} names {PRIVATE_NAMESPACES[owner]}, the private namespace of {owner}")
    return problems


def narrow_use_violations(root):
    """Test hooks included by production sources, and narrow layers using more of a folder than allowed."""
    problems = []
    for path, layer, line, target, owner in includes_of_other_layers(root):
        if target in TEST_ONLY_HEADERS:
            problems.append(f"{path}:{line}: {layer} includes {target}, the test hooks of {owner}, which only tests may use")
        allowed = NARROW_USES.get(layer, {}).get(owner)
        if allowed is not None and target not in allowed:
            problems.append(f"{path}:{line}: {layer} includes {target}; of {owner} it may use only {', '.join(sorted(allowed))}")
    return problems


def cmake_commands(text):
    """(command, [arguments]) for every command of a CMakeLists.txt, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    commands = []
    pos = 0
    opener = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
    while True:
        m = opener.search(text, pos)
        if m is None:
            return commands
        depth, i = 1, m.end()
        while i < len(text) and depth > 0:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        args = re.findall(r'"[^"]*"|[^\s"]+', text[m.end() : i - 1])
        commands.append((m.group(1).lower(), [a.strip('"') for a in args]))
        pos = i


def names_in(args):
    """Every identifier in the arguments, generator expressions and variables opened up."""
    return {n for a in args for n in re.findall(r"[A-Za-z0-9_.+-]+", a)}


def library_folders(root, tiers):
    for folder in tiers:
        lists = os.path.join(root, folder, "CMakeLists.txt")
        if os.path.isfile(lists):
            with open(lists, encoding="utf-8") as f:
                yield folder, cmake_commands(f.read())


def link_violations(root):
    tiers = tier_table()
    folders = dict(library_folders(root, tiers))
    owner = {}
    problems = []
    for folder, commands in folders.items():
        defined = 0
        for command, args in commands:
            name = None
            if command == "kv_glob_library" and "TARGET" in args and args.index("TARGET") + 1 < len(args):
                name = args[args.index("TARGET") + 1]
            elif command in ("add_library", "add_executable") and args:
                name = args[0]
            if name:
                owner[name] = folder
                defined += 1
        if defined == 0:
            problems.append(f"{folder}/CMakeLists.txt: defines no target that this check can see")
    for folder, commands in folders.items():
        for command, args in commands:
            if command == "kv_glob_library" and "LIBS" in args:
                linked = args[args.index("LIBS") + 1 :]
            elif command == "target_link_libraries" and args:
                linked = args[1:]
            else:
                continue
            for name in sorted(names_in(linked) & owner.keys()):
                other = owner[name]
                if other != folder and tiers[other] >= tiers[folder]:
                    problems.append(
                        f"{folder}/CMakeLists.txt: links {name} from {other}, which is not below {folder}"
                    )
    return problems


def library_dirs_violations(root):
    """The top CMakeLists.txt adds the library folders in layering order; keep it in step with TIERS."""
    tiers = tier_table()
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        commands = cmake_commands(f.read())
    listed = next((args[1:] for c, args in commands if c == "set" and args and args[0] == "KV_LIBRARY_DIRS"), None)
    if listed is None:
        return ["CMakeLists.txt: no KV_LIBRARY_DIRS"]
    problems = [f"CMakeLists.txt: KV_LIBRARY_DIRS names {d}, which has no tier" for d in listed if d not in tiers]
    problems += [f"CMakeLists.txt: KV_LIBRARY_DIRS leaves out {d}" for d in tiers if d not in listed]
    known = [d for d in listed if d in tiers]
    for before, after in zip(known, known[1:]):
        if tiers[before] > tiers[after]:
            problems.append(f"CMakeLists.txt: KV_LIBRARY_DIRS lists {before} before {after}, which is below it")
    return problems


def all_violations(root):
    return (
        include_violations(root)
        + private_part_violations(root)
        + narrow_use_violations(root)
        + link_violations(root)
        + library_dirs_violations(root)
    )


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    problems = all_violations(os.path.abspath(root))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
