"""The namespace registry: loading ".kiv-registry.toml", discovery, namespace_for and
resolve_files, over temporary directory trees."""

import inspect
import json
import os
import tempfile

import pytest

from kiv_dsl import NamespaceBinding, NamespaceRegistry

REGISTRY = ".kiv-registry.toml"


def permissions_apply():
    """Whether a file without permissions is unreadable to this process (not so for root)."""
    with tempfile.TemporaryDirectory() as directory:
        probe = os.path.join(directory, "probe")
        with open(probe, "w"):
            pass
        os.chmod(probe, 0)
        try:
            with open(probe):
                return False
        except PermissionError:
            return True


needs_permissions = pytest.mark.skipif(not permissions_apply(), reason="permissions do not apply to this user")


def registry_text(namespaces, default=None, version=1):
    """TOML for a registry; `namespaces` is a list of (name, patterns)."""
    lines = [f"version = {version}"]
    if default is not None:
        lines.append(f"default_namespace = {json.dumps(default)}")
    for name, patterns in namespaces:
        lines += ["[[namespaces]]", f"namespace = {json.dumps(name)}",
                  f"patterns = [{', '.join(json.dumps(p) for p in patterns)}]"]
    return "\n".join(lines) + "\n"


def write(path, text=""):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def make_project(root, namespaces, files=(), default=None):
    write(root / REGISTRY, registry_text(namespaces, default))
    for name in files:
        write(root / name)
    return NamespaceRegistry.from_file(str(root / REGISTRY))


def bound(registry, fail_on_ambiguity=False):
    """(relative path, namespace) for every binding."""
    result = []
    for binding in registry.resolve_files(fail_on_ambiguity):
        assert binding.path.startswith(registry.root + os.sep)
        result.append((os.path.relpath(binding.path, registry.root), binding.namespace))
    return result


# ---- loading ----

def test_from_file_reads_root_default_namespace_and_ignores_other_keys(tmp_path):
    write(tmp_path / REGISTRY, 'version = 1\nextra = "x"\n'
          '[[namespaces]]\nnamespace = "core"\npatterns = ["*.kiv"]\ncomment = 3\n')
    registry = NamespaceRegistry.from_file(str(tmp_path / REGISTRY))
    assert registry.root == str(tmp_path.resolve())
    assert registry.default_namespace == "default"

    write(tmp_path / "b" / REGISTRY, registry_text([("core", ["*.kiv"])], default="shared"))
    assert NamespaceRegistry.from_file(str(tmp_path / "b" / REGISTRY)).default_namespace == "shared"


def test_namespaces_may_be_inline_tables(tmp_path):
    write(tmp_path / REGISTRY, 'version = 1\nnamespaces = [{namespace = "a", patterns = ["x/**"]}]\n')
    registry = NamespaceRegistry.from_file(str(tmp_path / REGISTRY))
    assert registry.namespace_for("x/y.kiv", True) == "a"


def test_root_is_canonical_through_symbolic_links_and_relative_paths(tmp_path, monkeypatch):
    real = tmp_path / "real"
    write(real / REGISTRY, registry_text([("core", ["*"])]))
    (tmp_path / "link").symlink_to(real, target_is_directory=True)
    assert NamespaceRegistry.from_file(str(tmp_path / "link" / "." / REGISTRY)).root == str(real.resolve())
    monkeypatch.chdir(real)
    assert NamespaceRegistry.from_file(REGISTRY).root == str(real.resolve())
    monkeypatch.chdir(tmp_path)
    assert NamespaceRegistry.from_file("link/../real/" + REGISTRY).root == str(real.resolve())


@pytest.mark.parametrize(
    "text, message",
    [
        (registry_text([("a", ["*"])], version=2), "Unsupported registry version 2"),
        (registry_text([("a", ["*"])], version=0), "Unsupported registry version 0"),
        (registry_text([]), "Registry must declare at least one namespace"),
        ("version = 1\nnamespaces = []\n", "Registry must declare at least one namespace"),
        (registry_text([("core", [])]), "Namespace 'core' must provide at least one pattern"),
        (registry_text([("ok", ["*"]), ("bad", ["x/**", "[a"])]),
         "Invalid pattern '[a' for namespace 'bad': unclosed character class; missing ']'"),
        (registry_text([("n", ["{a,b"])]), "Invalid pattern '{a,b' for namespace 'n': unclosed alternate group; missing '}'"),
        (registry_text([("n", ["[z-a]"])]), "Invalid pattern '[z-a]' for namespace 'n': invalid range 'z-a' in character class"),
        (registry_text([("n", ["a}"])]),
         "Invalid pattern 'a}' for namespace 'n': unopened alternate group; missing '{' (escape a literal '}' as '\\}')"),
        (registry_text([("n", ["a\\"])]), "Invalid pattern 'a\\' for namespace 'n': dangling '\\' at the end of the pattern"),
        # The first failing namespace ends the load, even before a later empty one.
        (registry_text([("a", ["["]), ("b", [])]),
         "Invalid pattern '[' for namespace 'a': unclosed character class; missing ']'"),
        (registry_text([("a", []), ("b", ["["])]), "Namespace 'a' must provide at least one pattern"),
    ],
)
def test_load_errors(tmp_path, text, message):
    write(tmp_path / REGISTRY, text)
    with pytest.raises(RuntimeError) as caught:
        NamespaceRegistry.from_file(str(tmp_path / REGISTRY))
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "text, detail",
    [
        ("", "missing field `version`"),
        ('version = "1"\n', "invalid type for `version`: expected an integer from 0 to 255 at line 1 column 11"),
        ("version = 1.0\n", "invalid type for `version`: expected an integer from 0 to 255 at line 1 column 11"),
        ("version = 256\n", "invalid value for `version`: 256 is not an integer from 0 to 255 at line 1 column 11"),
        ("version = -1\n", "invalid value for `version`: -1 is not an integer from 0 to 255 at line 1 column 11"),
        ("version = 1\ndefault_namespace = 3\n", "invalid type for `default_namespace`: expected a string at line 2 column 21"),
        ("version = 1\nnamespaces = 3\n", "invalid type for `namespaces`: expected an array of tables at line 2 column 14"),
        ("version = 1\nnamespaces = [1]\n", "invalid type for `namespaces[0]`: expected a table at line 2 column 15"),
        ("version = 1\n[[namespaces]]\npatterns = [\"*\"]\n", "missing field `namespace` in `namespaces[0]` at line 2 column 1"),
        ("version = 1\n[[namespaces]]\nnamespace = \"a\"\n", "missing field `patterns` in `namespaces[0]` at line 2 column 1"),
        ("version = 1\n[[namespaces]]\nnamespace = 1\npatterns = []\n",
         "invalid type for `namespaces[0].namespace`: expected a string at line 3 column 13"),
        ("version = 1\n[[namespaces]]\nnamespace = \"a\"\npatterns = \"*\"\n",
         "invalid type for `namespaces[0].patterns`: expected an array of strings at line 4 column 12"),
        ("version = 1\n[[namespaces]]\nnamespace = \"a\"\npatterns = [\"*\", 2]\n",
         "invalid type for `namespaces[0].patterns[1]`: expected a string at line 4 column 18"),
        # The whole shape is read before the version is checked.
        ("version = 2\n[[namespaces]]\nnamespace = \"a\"\n", "missing field `patterns` in `namespaces[0]` at line 2 column 1"),
    ],
)
def test_shape_errors(tmp_path, text, detail):
    write(tmp_path / REGISTRY, text)
    with pytest.raises(RuntimeError) as caught:
        NamespaceRegistry.from_file(str(tmp_path / REGISTRY))
    assert str(caught.value) == "Failed to parse registry: " + detail


@pytest.mark.parametrize("text", ["version = ", "version = 1\nversion = 1\n", "[[namespaces]\n", "a = [[[[" * 300])
def test_toml_syntax_errors_carry_the_readers_message_and_position(tmp_path, text):
    write(tmp_path / REGISTRY, text)
    with pytest.raises(RuntimeError, match=r"^Failed to parse registry: .+ at line \d+ column \d+$"):
        NamespaceRegistry.from_file(str(tmp_path / REGISTRY))


DEEP_KEY = ".".join(["a"] * 100_000)


@pytest.mark.parametrize(
    "text, place",
    [
        (f"version = 1\n{DEEP_KEY} = 1\n", "line 2 column 510"),
        (f"version = 1\n[{DEEP_KEY}]\n", "line 2 column 509"),
        (f"version = 1\n[[{DEEP_KEY}]]\n", "line 2 column 508"),
        ("version = 1\nx = " + "{ a = " * 300 + "1" + " }" * 300 + "\n", "line 2 column 1529"),
    ],
)
def test_keys_nested_without_end_are_refused_before_the_reader_sees_them(tmp_path, text, place):
    project = tmp_path / "project"
    write(project / REGISTRY, text)
    expected = f"Failed to parse registry: tables and values nested deeper than 256 levels at {place}"
    for call in (NamespaceRegistry.from_file, NamespaceRegistry.discover):
        with pytest.raises(RuntimeError) as caught:
            call(str(project / REGISTRY))
        assert str(caught.value) == expected


def test_dots_and_brackets_inside_strings_and_comments_do_not_count_as_nesting(tmp_path):
    many = "a." * 50_000
    text = registry_text([("core", [many, "[a]" * 1000, "{a,b}" * 300])]) + f"# {many}\n"
    text += f"note = \"\"\"\n{many}\n\"\"\"\nliteral = '{many}'\n[[namespaces]]\nnamespace = \"x.y\"\n"
    text += "patterns = ['[[a.b]]', \"\\\"{.}\"]\n"
    write(tmp_path / REGISTRY, text)
    registry = NamespaceRegistry.from_file(str(tmp_path / REGISTRY))
    assert registry.namespace_for(str(tmp_path / many), False) == "core"


def test_io_errors(tmp_path):
    def load_error(path):
        with pytest.raises(RuntimeError) as caught:
            NamespaceRegistry.from_file(str(path))
        return str(caught.value)

    assert load_error(tmp_path / "missing.toml") == "IO error: No such file or directory"
    (tmp_path / "dir.toml").mkdir()
    assert load_error(tmp_path / "dir.toml") == "IO error: Is a directory"
    (tmp_path / "bad.toml").write_bytes(b"version = 1 # \xff\n")
    assert load_error(tmp_path / "bad.toml") == "IO error: file is not valid UTF-8"
    os.mkfifo(tmp_path / "fifo.toml")  # never opened for writing: reading it must not block
    assert load_error(tmp_path / "fifo.toml") == "IO error: not a regular file"
    write(tmp_path / "file", "x")
    assert load_error(tmp_path / "file" / REGISTRY) == "IO error: Not a directory"


@needs_permissions
def test_unreadable_registry_file(tmp_path):
    path = write(tmp_path / REGISTRY, registry_text([("a", ["*"])]))
    path.chmod(0)
    with pytest.raises(RuntimeError, match=r"^IO error: Permission denied$"):
        NamespaceRegistry.from_file(str(path))


def test_many_namespaces_and_patterns(tmp_path):
    namespaces = [(f"ns{i:04d}", [f"d{i}/p{j}/**" for j in range(20)]) for i in range(500)]
    registry = make_project(tmp_path, namespaces, files=["d499/p19/x.kiv", "d7/p3/y/z.kiv", "d7/q/none.kiv"])
    assert registry.namespace_for("d499/p19/x.kiv", True) == "ns0499"
    assert bound(registry, True) == [("d499/p19/x.kiv", "ns0499"), ("d7/p3/y/z.kiv", "ns0007")]


# ---- discover ----

def ancestor_registry(path):
    """The registry file in `path` or an ancestor, the way discover looks for it."""
    path = os.path.realpath(path)
    while True:
        if os.path.isfile(os.path.join(path, REGISTRY)):
            return path
        if path == os.path.dirname(path):
            return None
        path = os.path.dirname(path)


def test_discover_walks_up_from_directories_and_files(tmp_path):
    write(tmp_path / "project" / REGISTRY, registry_text([("core", ["*"])]))
    write(tmp_path / "project" / "a" / "b" / "m.kiv")
    for start in ["project", "project/a/b", "project/a/b/m.kiv", "project/a/b/."]:
        registry = NamespaceRegistry.discover(str(tmp_path / start))
        assert registry is not None and registry.root == str((tmp_path / "project").resolve()), start


def test_discover_relative_path(tmp_path, monkeypatch):
    write(tmp_path / REGISTRY, registry_text([("core", ["*"])]))
    write(tmp_path / "m.kiv")
    monkeypatch.chdir(tmp_path)
    assert NamespaceRegistry.discover("m.kiv").root == str(tmp_path.resolve())
    assert NamespaceRegistry.discover(".").root == str(tmp_path.resolve())


def test_discover_takes_the_nearest_regular_file(tmp_path):
    write(tmp_path / REGISTRY, registry_text([("outer", ["*"])]))
    write(tmp_path / "inner" / REGISTRY, registry_text([("inner", ["*"])]))
    (tmp_path / "inner" / "deep" / REGISTRY).mkdir(parents=True)  # a directory is not a registry
    registry = NamespaceRegistry.discover(str(tmp_path / "inner" / "deep"))
    assert registry.root == str((tmp_path / "inner").resolve())


def test_discover_follows_a_linked_registry_file(tmp_path):
    write(tmp_path / "shared.toml", registry_text([("core", ["*"])]))
    (tmp_path / "project").mkdir()
    (tmp_path / "project" / REGISTRY).symlink_to(tmp_path / "shared.toml")
    assert NamespaceRegistry.discover(str(tmp_path / "project")).root == str((tmp_path / "project").resolve())


def test_discover_without_a_registry_returns_none(tmp_path):
    (tmp_path / "a" / "b").mkdir(parents=True)
    if ancestor_registry(tmp_path) is not None:
        pytest.skip("an ancestor of the temporary directory holds a registry file")
    assert NamespaceRegistry.discover(str(tmp_path / "a" / "b")) is None


def test_discover_errors(tmp_path):
    with pytest.raises(RuntimeError, match=r"^IO error: No such file or directory$"):
        NamespaceRegistry.discover(str(tmp_path / "missing"))
    with pytest.raises(RuntimeError, match=r"^IO error: "):
        NamespaceRegistry.discover("")
    write(tmp_path / REGISTRY, "version = 3\n")
    with pytest.raises(RuntimeError, match=r"^Unsupported registry version 3$"):
        NamespaceRegistry.discover(str(tmp_path))


# ---- namespace_for ----

@pytest.fixture
def layered(tmp_path):
    return make_project(
        tmp_path,
        [("all", ["domain/**"]), ("core", ["domain/core/**"]), ("kiv", ["*.kiv"]), ("pick", ["{x,y}/[ab]?.md"])],
        files=["domain/core/a.kiv", "domain/x.kiv"],
        default="fallback",
    )


@pytest.mark.parametrize(
    "path, namespace",
    [
        ("domain/core/a.kiv", "core"),      # literal prefix 12 beats 7
        ("domain/x.kiv", "all"),
        ("domain/core", "all"),             # "domain/core/**" needs something below
        ("top.kiv", "kiv"),
        ("deep/er/file.kiv", "kiv"),        # "*" crosses "/" in single-path lookups
        ("y/b1.md", "pick"),
        ("y/c1.md", "fallback"),
        ("notes.txt", "fallback"),
        ("./domain/x.kiv", "all"),
        ("domain/./core/../x.kiv", "all"),
        ("domain/new/never-created.kiv", "all"),
        ("domain\\x.kiv", "all"),           # backslashes read as separators
        ("", "fallback"),
    ],
)
def test_namespace_for_relative_paths(layered, path, namespace):
    assert layered.namespace_for(path, True) == namespace
    assert layered.namespace_for(path, fail_on_ambiguity=False) == namespace


def test_namespace_for_absolute_paths_and_the_root_boundary(layered, tmp_path):
    root = layered.root
    assert layered.namespace_for(os.path.join(root, "domain/core/a.kiv"), True) == "core"
    assert layered.namespace_for(str(tmp_path / "domain" / "x.kiv"), True) == "all"
    # Outside the root: the default, whatever the patterns say.
    sibling = tmp_path.parent / (tmp_path.name + "x") / "domain" / "a.kiv"
    for outside in ["/etc/passwd", str(sibling), "../domain/a.kiv", "domain/../../domain/x.kiv",
                    "../missing/dir/domain/x.kiv", "/"]:
        assert layered.namespace_for(outside, True) == "fallback", outside


def test_namespace_for_resolves_symbolic_links(tmp_path):
    outside = tmp_path / "outside"
    write(outside / "o.kiv")
    registry = make_project(tmp_path / "root", [("all", ["**"])], files=["in/i.kiv"])
    (tmp_path / "root" / "escape").symlink_to(outside, target_is_directory=True)
    (tmp_path / "alias").symlink_to(tmp_path / "root", target_is_directory=True)
    assert registry.namespace_for("escape/o.kiv", True) == "default"
    assert registry.namespace_for(str(tmp_path / "alias" / "in" / "i.kiv"), True) == "all"
    assert registry.namespace_for(str(tmp_path / "alias" / "in" / "not-yet.kiv"), True) == "all"


def test_namespace_for_ambiguity(tmp_path):
    registry = make_project(tmp_path, [("beta", ["src/*"]), ("alpha", ["src/?.kiv"]), ("gamma", ["lib/**"])])
    assert registry.namespace_for("src/a.kiv", False) == "alpha"
    with pytest.raises(RuntimeError) as caught:
        registry.namespace_for("src/a.kiv", True)
    assert str(caught.value) == "File 'src/a.kiv' matched multiple namespaces: alpha, beta"
    assert registry.namespace_for("src/bb.kiv", True) == "beta"


def test_namespace_for_precedence_is_independent_of_order(tmp_path):
    # Two equal claims are settled by a later, more specific one.
    registry = make_project(tmp_path, [("b", ["x/*"]), ("a", ["x/*"]), ("c", ["x/deeper/*"])])
    assert registry.namespace_for("x/deeper/f.kiv", True) == "c"
    # The same namespace listed twice is not ambiguous with itself.
    registry = make_project(tmp_path / "dup", [("same", ["x/*"]), ("same", ["x/?.kiv"])])
    assert registry.namespace_for("x/f.kiv", True) == "same"


def test_namespace_for_arguments(layered):
    with pytest.raises(TypeError):
        layered.namespace_for("a.kiv")
    with pytest.raises(TypeError, match=r"^argument 'fail_on_ambiguity': expected bool, got int$"):
        layered.namespace_for("a.kiv", 1)
    with pytest.raises(TypeError, match=r"^argument 'path': expected str, got bytes$"):
        layered.namespace_for(b"a.kiv", True)
    with pytest.raises(TypeError, match=r"^argument 'path': expected str, got PosixPath$"):
        NamespaceRegistry.from_file(__import__("pathlib").Path(layered.root) / REGISTRY)
    with pytest.raises(ValueError, match=r"^argument 'path': embedded null character$"):
        layered.namespace_for("a\0.kiv", True)
    with pytest.raises(ValueError, match=r"^argument 'path': "):
        NamespaceRegistry.discover("\ud800")
    assert layered.namespace_for(path="domain/x.kiv", fail_on_ambiguity=True) == "all"


# ---- resolve_files ----

TREE = [
    "a.kiv", "b.txt", "x/a.kiv", "x/y/a.kiv", "x/y/z.kiv", "domain/core/c.kiv", "domain/d.kiv",
    "#c.kiv", "!e.kiv", "sp ", ".hidden.kiv", "a.kiv.d/inner.txt", "q/[x].kiv",
]


@pytest.mark.parametrize(
    "pattern, selected",
    [
        ("*.kiv", ["!e.kiv", "#c.kiv", ".hidden.kiv", "a.kiv", "domain/core/c.kiv", "domain/d.kiv",
                   "q/[x].kiv", "x/a.kiv", "x/y/a.kiv", "x/y/z.kiv"]),
        ("*", ["!e.kiv", "#c.kiv", ".hidden.kiv", REGISTRY, "a.kiv", "b.txt", "sp "]),
        ("a.kiv", ["a.kiv", "x/a.kiv", "x/y/a.kiv"]),          # a name at any depth, files only
        ("/a.kiv", ["a.kiv"]),
        ("x/*.kiv", ["x/a.kiv"]),                                # inner "/" anchors; "*" stays in a segment
        ("x/**", ["x/a.kiv", "x/y/a.kiv", "x/y/z.kiv"]),
        ("**/z.kiv", ["x/y/z.kiv"]),
        ("x/**/a.kiv", ["x/a.kiv", "x/y/a.kiv"]),
        ("domain/", []),                                         # directories only
        ("domain/**/", []),
        ("#c.kiv", []),                                          # comment
        ("\\#c.kiv", ["#c.kiv"]),
        ("!e.kiv", []),                                          # exclusion
        ("\\!e.kiv", ["!e.kiv"]),
        ("a.kiv   ", ["a.kiv", "x/a.kiv", "x/y/a.kiv"]),         # trailing blanks dropped
        ("sp\\ ", ["sp "]),
        ("sp", []),
        ("?.kiv", ["a.kiv", "domain/core/c.kiv", "domain/d.kiv", "x/a.kiv", "x/y/a.kiv", "x/y/z.kiv"]),
        ("/[ab].*", ["a.kiv", "b.txt"]),
        ("{b,d}.*", ["b.txt", "domain/d.kiv"]),
        ("q/\\[x\\].kiv", ["q/[x].kiv"]),
        ("x/y", []),
        ("", []),
    ],
)
def test_resolve_files_selection_rules(tmp_path, pattern, selected):
    registry = make_project(tmp_path, [("n", [pattern])], files=TREE)
    assert bound(registry, True) == [(path, "n") for path in selected]


def test_resolve_files_sorts_component_by_component(tmp_path):
    files = ["a-b/x.kiv", "a/b.kiv", "ab.kiv", "a/b/c.kiv", "A.kiv", "a.kiv"]
    registry = make_project(tmp_path, [("n", ["**/*.kiv"])], files=files)
    assert [path for path, _ in bound(registry)] == ["A.kiv", "a/b/c.kiv", "a/b.kiv", "a-b/x.kiv", "a.kiv",
                                                     "ab.kiv"]


def test_resolve_files_precedence_and_ambiguity(tmp_path):
    registry = make_project(
        tmp_path,
        [("all", ["domain/**"]), ("core", ["domain/core/**"]), ("zeta", ["shared/*.kiv"]), ("eta", ["shared/*"])],
        files=["domain/core/a.kiv", "domain/x.kiv", "shared/s.kiv", "shared/t.txt", "other.kiv"],
    )
    assert bound(registry, False) == [
        ("domain/core/a.kiv", "core"), ("domain/x.kiv", "all"), ("shared/s.kiv", "eta"), ("shared/t.txt", "eta"),
    ]
    with pytest.raises(RuntimeError) as caught:
        registry.resolve_files(True)
    expected = os.path.join(registry.root, "shared", "s.kiv")
    assert str(caught.value) == f"File '{expected}' matched multiple namespaces: eta, zeta"


def test_resolve_files_agrees_with_namespace_for(tmp_path):
    # Equal claims settled by a later, more specific one, and a namespace listed twice:
    # the outcome does not depend on the order in which the claims are met.
    namespaces = [("b", ["x/*"]), ("a", ["x/*"]), ("c", ["x/deep*"]), ("d", ["y/*"]), ("d", ["y/?.kiv"]),
                  ("e", ["y/*"]), ("e", ["y/long-prefix.kiv"])]
    registry = make_project(tmp_path, namespaces, files=["x/deeper.kiv", "y/long-prefix.kiv", "x/same.kiv"])
    registry_same = make_project(tmp_path / "same", [("s", ["x/*"]), ("s", ["x/?.kiv"])], files=["x/a.kiv"])
    assert bound(registry_same, True) == [("x/a.kiv", "s")]
    assert bound(registry, False) == [("x/deeper.kiv", "c"), ("x/same.kiv", "a"), ("y/long-prefix.kiv", "e")]
    for path, namespace in bound(registry, False):
        assert registry.namespace_for(path, False) == namespace
    os.remove(tmp_path / "x" / "same.kiv")
    assert bound(registry, True) == [("x/deeper.kiv", "c"), ("y/long-prefix.kiv", "e")]
    write(tmp_path / "y" / "f.kiv")
    with pytest.raises(RuntimeError, match=r"^File '.*/y/f.kiv' matched multiple namespaces: d, e$"):
        registry.resolve_files(True)
    with pytest.raises(RuntimeError, match=r"^File 'y/f.kiv' matched multiple namespaces: d, e$"):
        registry.namespace_for("y/f.kiv", True)


def test_resolve_files_never_follows_symbolic_links(tmp_path):
    outside = tmp_path / "outside"
    write(outside / "o.kiv")
    registry = make_project(tmp_path / "root", [("all", ["**"])], files=["in/i.kiv"])
    root = tmp_path / "root"
    (root / "to_outside").symlink_to(outside, target_is_directory=True)
    (root / "file_link.kiv").symlink_to(root / "in" / "i.kiv")
    (root / "in" / "loop").symlink_to(root, target_is_directory=True)
    (root / "dangling.kiv").symlink_to(root / "nowhere")
    assert bound(registry, True) == [(REGISTRY, "all"), ("in/i.kiv", "all")]


@needs_permissions
def test_resolve_files_on_unreadable_directory(tmp_path):
    registry = make_project(tmp_path, [("n", ["*.kiv"])], files=["ok.kiv", "locked/x.kiv"])
    write(tmp_path / "unreadable.kiv").chmod(0)
    (tmp_path / "locked").chmod(0)
    try:
        with pytest.raises(RuntimeError) as caught:
            registry.resolve_files(False)
        locked = os.path.join(registry.root, "locked")
        assert str(caught.value) == f"Failed to walk globbed files: cannot open directory '{locked}': Permission denied"
        (tmp_path / "locked").chmod(0o700)
        assert bound(registry) == [("locked/x.kiv", "n"), ("ok.kiv", "n"), ("unreadable.kiv", "n")]
    finally:
        (tmp_path / "locked").chmod(0o700)


def test_resolve_files_beyond_the_path_length_limit(tmp_path):
    registry = make_project(tmp_path, [("n", ["*.kiv"])], files=["top.kiv"])
    # Directories nested past the system's path limit, made one level at a time.
    fd = os.open(tmp_path, os.O_RDONLY)
    try:
        for _ in range(20):
            os.mkdir("d" * 250, dir_fd=fd)
            inner = os.open("d" * 250, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
    finally:
        os.close(fd)
    with pytest.raises(RuntimeError, match=r"^Failed to walk globbed files: cannot open directory '.*': File name too long$"):
        registry.resolve_files(False)


def test_file_names_that_are_not_utf8(tmp_path):
    registry = make_project(tmp_path, [("n", ["*.kiv"]), ("m", ["raw/?.txt"])])
    raw = os.fsencode(tmp_path) + b"/raw"
    os.mkdir(raw)
    for name in [b"caf\xe9.kiv", b"\xff.txt"]:
        os.close(os.open(raw + b"/" + name, os.O_CREAT | os.O_WRONLY, 0o600))
    bindings = registry.resolve_files(True)
    paths = {binding.path: binding.namespace for binding in bindings}
    expected = {os.fsdecode(raw + b"/caf\xe9.kiv"): "n", os.fsdecode(raw + b"/\xff.txt"): "m"}
    assert paths == expected
    for path, namespace in expected.items():
        assert os.path.exists(path)  # the same str the os module uses
        assert registry.namespace_for(path, True) == namespace


def test_resolve_files_of_an_empty_tree(tmp_path):
    registry = make_project(tmp_path, [("n", ["src/**"])])
    assert registry.resolve_files(True) == []


def test_resolve_files_arguments(tmp_path):
    registry = make_project(tmp_path, [("n", ["*"])])
    with pytest.raises(TypeError):
        registry.resolve_files()
    with pytest.raises(TypeError, match=r"^argument 'fail_on_ambiguity': expected bool, got NoneType$"):
        registry.resolve_files(None)
    assert [b.namespace for b in registry.resolve_files(fail_on_ambiguity=True)] == ["n"]


# ---- the classes ----

def test_classes_have_no_constructor_and_read_only_properties(tmp_path):
    registry = make_project(tmp_path, [("n", ["*"])])
    binding = registry.resolve_files(True)[0]
    assert isinstance(binding, NamespaceBinding)
    for cls in (NamespaceRegistry, NamespaceBinding):
        with pytest.raises(TypeError):
            cls()
    for obj, name in [(registry, "root"), (registry, "default_namespace"), (binding, "path"),
                      (binding, "namespace")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, "x")
    assert repr(registry).startswith("<kiv_dsl.NamespaceRegistry object at ")
    assert repr(binding).startswith("<kiv_dsl.NamespaceBinding object at ")


@pytest.mark.parametrize(
    "function, signature",
    [
        (NamespaceRegistry.from_file, "(path)"),
        (NamespaceRegistry.discover, "(path)"),
        (NamespaceRegistry.namespace_for, "(self, /, path, fail_on_ambiguity)"),
        (NamespaceRegistry.resolve_files, "(self, /, fail_on_ambiguity)"),
    ],
)
def test_signatures(function, signature):
    assert str(inspect.signature(function)) == signature
    assert function.__doc__
