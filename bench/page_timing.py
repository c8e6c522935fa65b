"""Times the page side of the real window (through the end-to-end WebDriver client):

- opening a document until its first page is drawn and its text content read (the text layer
  starts filling), and until the text layer is complete (the page label is written last);
- read_file_bytes through the bridge (the bytes arrive in the page as base64 text, decoded there)
  against reading the same file in this process;
- start-up with a file named on the command line: the page's own marks from the window's
  navigation start (the window appears with it) to the first page drawn, step by step;
- "Mark all" on a search with 1,000 hits: the time until the marks are made and drawn, and the
  longest the page's script thread was busy meanwhile.

The page draws the canvas and reads the text content together and fills the text layer once both
are done, so the two moments lie milliseconds apart.

    xvfb-run -a python3 bench/page_timing.py EXE DATA_DIR [RUNS]

DATA_DIR holds text300.pdf and images50.pdf (bench_generate DATA_DIR --page-side). Medians of
RUNS opens (default 3) are printed; every open is a fresh load of the file.
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Driver, Session  # noqa: E402

READY = "return document.readyState === 'complete' && typeof window.orvaneDialogs === 'object'"

# Answers the open dialog with the path, starts the clock, clicks open and resolves with the
# moments (ms after the click) the text layer first gained children and the page label was written.
OPEN = """
const [path, done] = arguments;
const layer = document.getElementById('text-layer');
const label = document.getElementById('page-display');
label.textContent = '';
window.orvaneDialogs.openPdf = async () => path;
const times = {};
const t0 = performance.now();
const layerWatch = new MutationObserver(records => {
  if (times.firstRender === undefined && records.some(r => r.addedNodes.length > 0))
    times.firstRender = performance.now() - t0;
});
const labelWatch = new MutationObserver(() => {
  if (label.textContent === '') return;
  times.textLayer = performance.now() - t0;
  times.spans = layer.querySelectorAll('span').length;
  times.label = label.textContent;
  layerWatch.disconnect();
  labelWatch.disconnect();
  done(times);
});
layerWatch.observe(layer, {childList: true});
labelWatch.observe(label, {childList: true, characterData: true, subtree: true});
const dropVisible = !document.getElementById('drop-zone').hidden;
document.getElementById(dropVisible ? 'btn-open-drop' : 'btn-open').click();
"""

# read_file_bytes through the bridge and decoded in the page; only the time and the length come back.
READ = """
const [path, done] = arguments;
const t0 = performance.now();
window.webkit.messageHandlers.invoke.postMessage({name: 'read_file_bytes', args: {filePath: path}})
  .then(text => done({ms: performance.now() - t0, length: atob(text).length}),
        error => done({error: String(error)}));
"""


# The start-up marks the page sets (startup_timing.ts), in the order they happen.
STARTUP_MARKS = ["script", "start-file-asked", "start-file", "load", "bytes", "parsed", "page-drawn", "page-ready"]
STARTUP = """
const done = arguments[0];
const wait = () => {
  const marks = performance.getEntriesByType('mark').filter(m => m.name.startsWith('startup:'));
  if (!marks.some(m => m.name === 'startup:page-ready')) { setTimeout(wait, 20); return; }
  const nav = performance.getEntriesByType('navigation')[0];
  const out = {origin: performance.timeOrigin, responseEnd: nav ? nav.responseEnd : null,
               domInteractive: nav ? nav.domInteractive : null};
  for (const m of marks) out[m.name.slice(8)] = m.startTime;
  done(out);
};
wait();
"""

# A document of `pages` pages with `per_page` lines holding the search word, written here.
def write_hits_pdf(path, pages, per_page):
    import pdfs  # noqa: E402
    lines = [(f"Line {i}: payment to Jane Doe, ref {i * 7}", 60, 760 - 18 * i, 11) for i in range(per_page)]
    pdfs.write_pdf(path, [{"content": pdfs.text_content(lines)} for _ in range(pages)])

# Searches, then presses "Mark all" while a timer notes how late it fires (the thread was busy).
MARK_ALL = """
const done = arguments[0];
const input = document.getElementById('find-input');
document.getElementById('btn-find').click();
input.value = 'Jane Doe';
input.dispatchEvent(new Event('input'));
document.getElementById('btn-find-next').click();
const waitHits = () => {
  const count = document.getElementById('find-count').textContent;
  if (!/^1 \/ /.test(count)) { setTimeout(waitHits, 20); return; }
  let longest = 0, last = performance.now(), ticking = true;
  const tick = () => { const now = performance.now(); longest = Math.max(longest, now - last); last = now;
                       if (ticking) setTimeout(tick, 0); };
  setTimeout(tick, 0);
  setTimeout(() => {
    const t0 = performance.now();
    document.getElementById('btn-find-mark-all').click();
    // The marks arrive once the engine has answered where the hits' glyphs lie.
    const waitMarks = () => {
      if (!document.getElementById('marks-badge').textContent) { setTimeout(waitMarks, 5); return; }
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const made = performance.now() - t0;
        setTimeout(() => { ticking = false; done({count, made, longest,
          badge: document.getElementById('marks-badge').textContent,
          rows: document.querySelectorAll('#marks-list .mark-row').length}); }, 200);
      }));
    };
    waitMarks();
  }, 50);
};
waitHits();
"""


def startup_times(driver, exe, path, runs):
    """Median ms after the navigation start for each start-up mark, over `runs` launches."""
    samples = []
    for _ in range(runs):
        app = Session(driver, exe, ["--automation", path])
        try:
            app.set_script_timeout(120000)
            samples.append(app.execute_async(STARTUP, timeout=120))
        finally:
            app.close()
    return {name: statistics.median(s[name] for s in samples) for name in STARTUP_MARKS if all(name in s for s in samples)}


def plain_read_ms(path):
    start = time.perf_counter()
    with open(path, "rb") as f:
        data = f.read()
    return (time.perf_counter() - start) * 1000, len(data)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    exe, data = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tmp = tempfile.mkdtemp(prefix="orvane-page-bench-")
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(tmp, name.lower())
    driver = Driver(log_path=os.path.join(tmp, "webdriver.log"), env=env)
    try:
        app = Session(driver, exe, ["--automation"])
        app.set_script_timeout(600000)
        app.wait_for(READY, message="the page to load")
        rows = []
        for name in ("text300.pdf", "images50.pdf"):
            path = os.path.abspath(os.path.join(data, name))
            size = os.path.getsize(path)
            plain_read_ms(path)  # into the page cache
            opens, reads, plains = [], [], []
            for _ in range(runs):
                opened = app.execute_async(OPEN, path, timeout=600)
                if "firstRender" not in opened:
                    opened["firstRender"] = opened["textLayer"]
                opens.append(opened)
                read = app.execute_async(READ, path, timeout=600)
                if "error" in read:
                    raise RuntimeError(f"read_file_bytes failed on {name}: {read['error']}")
                if read["length"] != size:
                    raise RuntimeError(f"read_file_bytes gave {read['length']} bytes of {size}")
                reads.append(read["ms"])
                plains.append(plain_read_ms(path)[0])
            rows.append((name, size, opens, reads, plains))
        # Last in this window: the marks it leaves would make the next open ask first.
        hits_pdf = os.path.join(tmp, "hits.pdf")
        write_hits_pdf(hits_pdf, 50, 20)
        app.execute_async(OPEN, hits_pdf, timeout=600)
        marking = app.execute_async(MARK_ALL, timeout=600)
        app.close()
        one_page = os.path.join(tmp, "one page.pdf")
        write_hits_pdf(one_page, 1, 10)
        startup = startup_times(driver, exe, one_page, runs)
    finally:
        driver.quit()
        shutil.rmtree(tmp, ignore_errors=True)

    print(f"\nThe window (medians of {runs} opens; the open includes read_file_bytes)")
    print(f"{'document':<14}{'size':>10}{'first render':>16}{'text layer':>14}{'spans':>8}"
          f"{'read_file_bytes':>18}{'vs file read':>14}")
    for name, size, opens, reads, plains in rows:
        first = statistics.median(o["firstRender"] for o in opens)
        layer = statistics.median(o["textLayer"] for o in opens)
        read = statistics.median(reads)
        plain = max(statistics.median(plains), 0.001)
        print(f"{name:<14}{size / 2**20:>8.1f}MB{first / 1000:>14.2f} s{layer / 1000:>12.2f} s"
              f"{opens[-1]['spans']:>8}{read / 1000:>16.2f} s{read / plain:>13.0f}x")

    print(f"\nStart-up with a one-page file named on the command line (medians of {runs} launches),")
    print("ms after the window's navigation start (the window appears with it):")
    for name in STARTUP_MARKS:
        if name in startup:
            print(f"  {name:<18}{startup[name]:>8.0f} ms")

    print(f"\nMark all: {marking['count']} hits -> {marking['badge']}, {marking['rows']} panel rows drawn")
    print(f"  marks made and drawn in {marking['made']:.0f} ms; longest busy stretch of the script thread "
          f"{marking['longest']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
