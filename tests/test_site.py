"""The documentation site as readers get it: written by `kiv docs`, opened from file:// by
headless Chromium, which runs its scripts; the DOM is checked for the expected elements,
the diagram's SVG and links that all resolve, and screenshots are kept ($KIV_TEST_ARTIFACTS,
else a folder of the test run; their paths are printed). Also: every model text stays
text, the folder is replaced as a whole or not at all."""

import importlib
import os
import re
import shutil
import subprocess
import sys
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import quote, unquote, urlsplit

import pytest

from cli_support import REPOSITORY, assert_no_traceback, clean_environment, kiv, snapshot, write
from kiv_dsl import Workspace


# ---- A browser and a small element tree of its DOM --------------------------------------

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Element:
    def __init__(self, tag, attrs, parent=None):
        self.tag, self.attrs, self.parent, self.children = tag, attrs, parent, []

    @property
    def classes(self):
        return (self.attrs.get("class") or "").split()

    @property
    def text(self):
        return "".join(child if isinstance(child, str) else child.text for child in self.children)

    def pieces(self):
        for child in self.children:
            if isinstance(child, str):
                yield child
            else:
                yield from child.pieces()

    def iter(self, tag=None, cls=None):
        for child in self.children:
            if isinstance(child, Element):
                if (tag is None or child.tag == tag) and (cls is None or cls in child.classes):
                    yield child
                yield from child.iter(tag, cls)

    def find(self, tag=None, cls=None):
        return next(self.iter(tag, cls), None)

    def by_id(self, identifier):
        return next((e for e in self.iter() if e.attrs.get("id") == identifier), None)

    def ancestors(self):
        node = self.parent
        while node is not None:
            yield node
            node = node.parent


class _TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", {})
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, {name: value or "" for name, value in attrs}, self.current)
        self.current.children.append(element)
        if tag not in VOID:
            self.current = element

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Element(tag, {name: value or "" for name, value in attrs}, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


def parse_html(markup):
    builder = _TreeBuilder()
    builder.feed(markup)
    builder.close()
    return builder.root


class Browser:
    """Headless Chromium with a profile of its own."""

    def __init__(self, executable, profile):
        self.command = [executable, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        "--no-first-run", "--disable-extensions", f"--user-data-dir={profile}"]

    def run(self, *args, timeout=90):
        result = subprocess.run([*self.command, *args], capture_output=True, text=True, timeout=timeout)
        assert result.returncode == 0, result.stderr[-2000:]
        return result

    def dom(self, url):
        """The page's DOM once loaded and its scripts have run."""
        return parse_html(self.run("--dump-dom", url).stdout)

    def screenshot(self, url, path, size=(1280, 1600), dark=False):
        self.run(f"--window-size={size[0]},{size[1]}", *(["--force-dark-mode"] if dark else []),
                 f"--screenshot={path}", url)
        data = Path(path).read_bytes()
        assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 10_000
        print(f"screenshot: {path}")
        return path


def find_browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    pytest.skip("Chromium is not installed")


def artifact_folder(tmp_path_factory):
    """Where screenshots are kept: $KIV_TEST_ARTIFACTS, else a folder of the test run."""
    chosen = os.environ.get("KIV_TEST_ARTIFACTS")
    if chosen:
        folder = Path(chosen)
        folder.mkdir(parents=True, exist_ok=True)
        return folder
    return tmp_path_factory.mktemp("artifacts")


def local_links(document):
    """(href, element) of every link of the page to another file of the site."""
    for element in document.iter():
        href = element.attrs.get("href") or element.attrs.get("xlink:href")
        if href and not urlsplit(href).scheme and element.tag in ("a", "link", "script"):
            yield href, element
        elif element.tag == "script" and element.attrs.get("src"):
            yield element.attrs["src"], element


def broken_links(folder, page, document, cache):
    """The links of `document` (the page `page` of the site in `folder`) whose file does not
    exist or whose fragment names no element of that file."""
    broken = []
    for href, _ in local_links(document):
        parts = urlsplit(href)
        target = Path(folder) / unquote(parts.path) if parts.path else Path(folder) / page
        if not target.is_file():
            broken.append(href)
            continue
        if parts.fragment:
            if target not in cache:
                cache[target] = parse_html(target.read_text(encoding="utf-8"))
            if cache[target].by_id(unquote(parts.fragment)) is None:
                broken.append(href)
    return broken


def rows(document, section):
    """The body rows of the table in the section with id `section`, as lists of cells."""
    part = document.by_id(section)
    assert part is not None, f"no section {section}"
    return [[cell for cell in row.iter("td")] for row in part.find("tbody").iter("tr")]


def texts(cells):
    """Each cell's words, its text pieces (of list items, spans...) taken apart by spaces."""
    return [" ".join(" ".join(cell.pieces()).split()) for cell in cells]


# ---- Fixtures ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    return Browser(find_browser(), tmp_path_factory.mktemp("chromium-profile"))


@pytest.fixture(scope="module")
def artifacts(tmp_path_factory):
    return artifact_folder(tmp_path_factory)


def write_site(paths, folder, *args, timeout=120, env=None):
    result = kiv("docs", *paths, "-o", folder, *args, timeout=timeout, env=env)
    assert result.returncode == 0, result.stderr
    assert_no_traceback(result)
    return result


@pytest.fixture(scope="module")
def example_site(tmp_path_factory):
    folder = tmp_path_factory.mktemp("example") / "site"
    result = write_site([REPOSITORY / "examples"], folder, "--title", "Logistics")
    assert (result.stdout, result.stderr) == ("", f"Wrote 5 pages and 3 diagrams to {folder}: open "
                                                  f"{folder / 'index.html'}\n")
    return folder


def url(folder, page, query=""):
    return (folder / page).as_uri() + query


# ---- The example model ---------------------------------------------------------------------

def test_overview_shows_counts_the_model_diagram_and_links_that_resolve(example_site, browser, artifacts):
    index = browser.dom(url(example_site, "index.html"))
    assert index.find("title").text == "Logistics" and index.find("h1").text == "Logistics"
    counts = {card.find("span").text: card.find("b").text for card in index.iter("div", "count")}
    assert counts == {"Namespaces": "3", "Entities": "4", "Resources": "4", "Flows": "5", "Roles": "2",
                      "Relations": "1", "Instances": "2", "Policies": "3", "Metrics": "1", "Patterns": "1",
                      "Mappings": "1", "Projections": "1", "Concept changes": "1"}
    svg = index.find("figure", "diagram").find("svg")
    assert svg is not None and svg.attrs["role"] == "img"
    drawn = {node.find("text").text for node in svg.iter("g", "node")}
    assert drawn == {"Depot", "Store", "Carrier", "Customs"}
    assert len(list(svg.iter("g", "edge"))) == 5 and len(list(svg.iter("g", "cluster"))) == 2
    assert [texts(row)[:2] for row in rows(index, "namespaces")] == [["logistics", "3"], ["border", "1"],
                                                                     ["finance", "0"]]
    assert {texts(row)[0]: texts(row)[2] for row in rows(index, "policies")} == {
        "max_daily_pallets": "fail", "fuel_reserve": "unknown", "no_empty_shipments": "pass"}
    assert broken_links(example_site, "index.html", index, {}) == []
    browser.screenshot(url(example_site, "index.html"), artifacts / "example-index.png", (1280, 2000))
    browser.screenshot(url(example_site, "index.html"), artifacts / "example-index-dark.png", (1280, 1200), dark=True)


def test_namespace_page_has_every_table_and_every_name_links_to_its_declaration(example_site, browser, artifacts):
    page = browser.dom(url(example_site, "ns-logistics.html"))
    assert page.find("h1").text == "logistics"
    assert {node.find("text").text for node in page.find("figure", "diagram").iter("g", "node")} == {
        "Depot", "Store", "Carrier", "Customs"}
    assert [g.find("title").text for g in page.iter("g", "cluster") if "external" in g.classes] == ["cluster_g2"]
    assert [texts(row)[:3] for row in rows(page, "entities")] == [
        ["Depot", "2.0.0", "changes renamed, split by region replaces Warehouse v1.4.0"], ["Store", "1.0.0", "—"],
        ["Carrier", "—", "—"]]
    assert [texts(row)[:2] for row in rows(page, "resources")] == [["Pallets", "pallet"], ["Fuel", "L"],
                                                                   ["Power", "kWh"]]
    assert [texts(row)[2] for row in rows(page, "resources")] == ["Count", "Volume", "Energy"]
    assert [texts(row)[:5] for row in rows(page, "flows")] == [
        ["Depot", "Store", "Pallets", "40", "pallet"], ["Carrier", "Depot", "Fuel", "1200.5", "L"],
        ["Depot", "Carrier", "Power", "85", "kWh"], ["Store", "Depot", "Cash", "18250", "USD"],
        ["Depot", "border.Customs", "Pallets", "0", "pallet"]]
    assert [texts(row)[:4] for row in rows(page, "relations")] == [["ships_to", "Shipper", "ships to", "Receiver"]]
    assert texts(rows(page, "instances")[0])[:3] == [
        "depot_north", "Depot", 'capacity 800 pallet docks 12 opened 2021-03-01T08:00:00Z region "north"']
    policies = {texts(row)[0].split(" ")[0]: row for row in rows(page, "policies")}
    assert {name: texts(row)[1:4] for name, row in policies.items()} == {
        "max_daily_pallets": ["fail", "Obligation", "error"], "fuel_reserve": ["unknown", "Obligation", "error"],
        "no_empty_shipments": ["pass", "Prohibition", "error"]}
    assert texts(policies["max_daily_pallets"])[4] == "error Policy 'max_daily_pallets' was violated"
    assert policies["max_daily_pallets"][5].find("pre").text.endswith("forall f in flows: (f.quantity <= 1000)")
    assert texts(rows(page, "metrics")[0])[:6] == ["pallet_throughput", "19575.5 pallet", "500", "750", "warning",
                                                   "above threshold, above target"]
    # Every declaration the workspace knows is linked from its name to its line.
    links = {(a.text, a.attrs["href"]) for a in page.find("main").iter("a") if "href" in a.attrs}
    source = "src-logistics.kiv.html"
    for symbol in Workspace.load(REPOSITORY / "examples").symbols():
        if symbol["namespace"] == "logistics" and symbol["kind"] not in ("flow", "unit", "dimension"):
            assert (symbol["name"], f"{source}#L{symbol['range'][0]}") in links, symbol
    assert broken_links(example_site, "ns-logistics.html", page, {}) == []
    browser.screenshot(url(example_site, "ns-logistics.html"), artifacts / "example-namespace.png", (1280, 3200))


def test_source_page_marks_the_declared_line(example_site, browser):
    page = browser.dom(url(example_site, "src-logistics.kiv.html", "#L15"))
    lines = list(page.find("pre", "source").iter("span", "line"))
    written = (REPOSITORY / "examples" / "logistics.kiv").read_text(encoding="utf-8").splitlines()
    assert [line.text for line in lines] == written
    assert page.by_id("L15").text == written[14]


def test_search_finds_declarations_by_name(example_site, browser):
    page = browser.dom(url(example_site, "index.html", "?q=dep"))
    results = page.by_id("search-results")
    assert "hidden" not in results.attrs
    found = [(a.children[0], a.attrs["href"]) for a in results.iter("a")]
    assert [name for name, _ in found] == ["Depot", "depot_north"]
    assert found[0][1].startswith("ns-logistics.html#") and broken_links(example_site, "index.html", page, {}) == []


# ---- Model text stays text -------------------------------------------------------------------

HOSTILE = '''@namespace "<b>ns</b> \\"q\\" & co"
Entity "<script>alert('entity')</script>"
Entity "<img src=x onerror=alert(1)>"
Entity "\\" onmouseover=\\"alert(2)"
Resource "R</td><td>" kg
Flow "R</td><td>" from "<script>alert('entity')</script>" to "<img src=x onerror=alert(1)>" quantity 3
Policy p_1 per Constraint Obligation priority 1 @rationale "</pre><script>alert(3)</script>" as:
  exists f in flows: (f.quantity = 3)
'''
HOSTILE_NAMES = ["<script>alert('entity')</script>", "<img src=x onerror=alert(1)>", '" onmouseover="alert(2)']


def test_names_holding_markup_show_as_text(tmp_path, browser, artifacts):
    write(tmp_path / "model" / "hostile.kiv", HOSTILE)
    write(tmp_path / "model" / "ops.kiv", '@namespace "ops"\nEntity "Lower"\n')
    write(tmp_path / "model" / "ops-upper.kiv", '@namespace "Ops"\nEntity "Upper"\n')
    folder = tmp_path / "site"
    write_site([tmp_path / "model"], folder, "--title", "<i>Title</i>")
    index = browser.dom(url(folder, "index.html"))
    namespace_links = {row[0].find("a").text: row[0].find("a").attrs["href"] for row in rows(index, "namespaces")}
    assert set(namespace_links) == {'<b>ns</b> "q" & co', "ops", "Ops"}
    assert len(set(namespace_links.values())) == 3  # "ops" and "Ops" are two pages on any file system
    assert len({link.lower() for link in namespace_links.values()}) == 3
    page_name = namespace_links['<b>ns</b> "q" & co']
    assert re.fullmatch(r"[A-Za-z0-9_.-]+\.html", page_name)
    page = browser.dom(url(folder, page_name))
    for document in (index, page):
        assert document.find("title").text.endswith("<i>Title</i>")
        scripts = list(document.iter("script"))
        assert [s.attrs.get("src") for s in scripts] == ["search-index.js", "search.js"]
        assert not [e for e in document.iter() if any(name.startswith("on") for name in e.attrs)]
        assert not list(document.iter("img")) and not list(document.iter("i"))
        assert not [b for b in document.iter("b") if b.text == "ns"]
    assert [texts(row)[0] for row in rows(page, "entities")] == HOSTILE_NAMES
    assert [texts(row)[:3] for row in rows(page, "flows")] == [[*HOSTILE_NAMES[:2], "R</td><td>"]]
    assert "</pre><script>alert(3)</script>" in texts(rows(page, "policies")[0])[0]
    svg_names = {node.find("text").text for node in page.find("figure", "diagram").iter("g", "node")}
    assert svg_names == set(HOSTILE_NAMES)
    found = browser.dom(url(folder, "index.html", "?q=" + quote("<img")))
    assert [a.children[0] for a in found.by_id("search-results").iter("a")] == [HOSTILE_NAMES[1]]
    assert not list(found.iter("img"))
    browser.screenshot(url(folder, page_name), artifacts / "hostile-namespace.png", (1280, 1400))


# ---- A generated model of 1,000 entities -------------------------------------------------------

def generated_model(folder, scale):
    sys.path.insert(0, str(REPOSITORY / "bench"))
    try:
        generator = importlib.import_module("gen_lower_model")
    finally:
        sys.path.remove(str(REPOSITORY / "bench"))
    return write(folder / "model.kiv", generator.generate(scale, 7))


def test_site_of_a_generated_1000_entity_model(tmp_path, browser, artifacts):
    model = generated_model(tmp_path, 0.01)
    graph = Workspace.load(model).graph
    assert graph.entity_count() == 1000
    folder = tmp_path / "site"
    write_site([model], folder, "--title", "Generated")
    index = browser.dom(url(folder, "index.html"))
    namespaces = {e.namespace for e in graph.all_entities()}
    overview = index.find("figure", "diagram").find("svg")
    assert {node.find("text").text for node in overview.iter("g", "node")} == namespaces
    table = {texts(row)[0]: row for row in rows(index, "namespaces")}
    assert set(table) == namespaces
    assert sum(int(texts(row)[1].replace(",", "")) for row in table.values()) == 1000
    assert len(rows(index, "policies")) == len(graph.policies())
    assert broken_links(folder, "index.html", index, {}) == []
    for name, row in table.items():
        page_name = row[0].find("a").attrs["href"]
        page = parse_html((folder / page_name).read_text(encoding="utf-8"))
        entities = {e.name for e in graph.all_entities() if e.namespace == name}
        assert {texts(r)[0] for r in rows(page, "entities")} == entities
        figure = page.find("figure", "diagram")
        assert figure is not None or page.find("p", "note") is not None, name
        if figure is not None:
            assert entities <= {node.find("text").text for node in figure.iter("g", "node")}
    largest = max(table, key=lambda name: int(texts(table[name])[1].replace(",", "")))
    page_name = table[largest][0].find("a").attrs["href"]
    assert broken_links(folder, page_name, browser.dom(url(folder, page_name)), {}) == []
    browser.screenshot(url(folder, "index.html"), artifacts / "generated-index.png", (1280, 1600))
    browser.screenshot(url(folder, page_name), artifacts / "generated-namespace.png", (1280, 1600))


# ---- The folder -------------------------------------------------------------------------------

def test_a_site_replaces_only_a_site(tmp_path):
    model = write(tmp_path / "model.kiv", 'Entity "Depot"\n')
    folder = tmp_path / "site"
    write_site([model], folder)
    write(folder / "stale.html", "left from an older model")
    write(model, 'Entity "Store"\n')
    write_site([model], folder)
    assert not (folder / "stale.html").exists() and "Store" in (folder / "index.html").read_text()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["model.kiv", "site"]  # nothing left beside it
    foreign = write(tmp_path / "notes" / "todo.txt", "mine\n").parent
    before = snapshot(foreign)
    refused = kiv("docs", model, "-o", foreign)
    assert (refused.returncode, refused.stdout) == (2, "")
    assert refused.stderr == (f"kiv: error: '{foreign}' is not empty and does not hold a site written by kiv docs; "
                              "choose a new or empty folder\n")
    assert snapshot(foreign) == before


def test_a_model_with_errors_writes_nothing(tmp_path):
    model = write(tmp_path / "model.kiv", 'Flow "Fuel" from "Nowhere" to "Store"\n')
    result = kiv("docs", model, "-o", tmp_path / "site")
    assert (result.returncode, result.stdout) == (1, "")
    assert "error[undefined_" in result.stderr and not (tmp_path / "site").exists()


def test_without_graphviz_the_pages_say_so(tmp_path):
    model = write(tmp_path / "model.kiv", 'Entity "Depot"\n')
    result = write_site([model], tmp_path / "site", env=clean_environment(PATH=str(tmp_path / "empty")))
    assert result.stderr.endswith("kiv: warning: Graphviz's `dot` program was not found on PATH: the site has no "
                                  "diagrams (install graphviz)\n")
    index = parse_html((tmp_path / "site" / "index.html").read_text())
    assert index.find("svg") is None and "Graphviz" in index.find("p", "note").text


def test_policies_that_take_too_long_are_shown_as_not_evaluated(monkeypatch):
    """Evaluation is bounded so that the site of any model is written: a policy that takes
    longer than its share is stopped and shown as not evaluated; the others are evaluated."""
    from kiv.site import facts

    monkeypatch.setattr(facts, "POLICY_TIMEOUT", 0.3)
    lines = ['Resource "Goods" kg'] + [f'Entity "E{i}"' for i in range(3000)]
    lines += [f'Flow "Goods" from "E{i}" to "E{i + 1}" quantity 1' for i in range(2999)]
    lines += ["Policy quick per Constraint Obligation priority 1 as: exists f in flows: (f.quantity = 1)",
              "Policy slow per Constraint Obligation priority 2 as: "
              "forall f in flows: (forall g in flows: (forall h in flows: (f.quantity = 1)))",
              "Policy after per Constraint Permission priority 3 as: exists f in flows: (f.quantity = 2)"]
    workspace = Workspace.from_sources({"model.kiv": "\n".join(lines) + "\n"})
    model = facts.ModelFacts(workspace)
    assert [(p.record["name"], p.status) for p in model.policies] == [
        ("quick", "pass"), ("slow", "not evaluated"), ("after", "fail")]
    assert model.policies[1].error == ("not evaluated: took longer than the 0.3 s the site allows "
                                       "(kiv eval has no limit)")
