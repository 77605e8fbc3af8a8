/*
 * Builds the browsable page as one byte stream: fixed HTML pieces with their placeholders filled
 * (policy, style, markup, script), the escaped title twice, a small JSON object of top records,
 * and then every record in one JSON array inside a script element that is never run. ExportSite
 * writes the stream through an atomic writer in chunks of about 64 KiB and commits only after the
 * last write. TopRecords and the record loop walk the list in the same order, so a record's index
 * is its position in that walk. The page script rebuilds parents from levels exactly as TopRecords
 * does.
 */
#include "export/site_export.h"

#include "export/html_export.h"
#include "export/json_text.h"
#include "export/site_space.h"
#include "model/atomic_file.h"
#include "model/utf8.h"

#include <QCryptographicHash>

#include <new>
#include <vector>

const char* const kSiteExportFailedText = "Failed to export data to browsable HTML file!";

namespace
{

// The page before the title, between the title and the records, and after them. Names never
// pass through markup: the script puts each one in with textContent.
const char kPageHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="[CSP]">
<link rel="icon" href="data:,">
<title>)";

// Closes the title and opens the heading. The escaped title is written again right after this
// piece, so it stands in both <title> and <h1>. [SPACE-STYLE] takes kSiteSpaceStyle.
const char kPageBody[] = R"(</title>
<style>
body { font: 14px/1.45 system-ui, sans-serif; margin: 0; color: #1b1f24; background: #fff; }
header { position: sticky; top: 0; background: #f3f5f7; border-bottom: 1px solid #d0d7de; padding: 8px 12px; z-index: 1; }
h1 { font-size: 17px; margin: 0 0 6px; }
#q { width: min(32em, 60vw); font: inherit; padding: 3px 6px; }
#status, #summary { color: #57606a; margin-left: 8px; }
#summary { font-size: 13px; font-weight: normal; }
button { font: inherit; }
main { padding: 6px 12px 24px; }
#hits { margin: 0 0 10px; padding-left: 3.5em; max-height: 45vh; overflow: auto; border-bottom: 1px solid #d0d7de; }
#hits:empty { display: none; }
#hits .path { color: #57606a; margin-left: 10px; }
ul { list-style: none; margin: 0; padding-left: 18px; }
#tree { padding-left: 0; }
.r > ul { display: none; }
.r.o > ul { display: block; }
.tw { display: inline-block; width: 16px; cursor: pointer; color: #57606a; user-select: none; }
.r.c > .tw::before { content: "\25b8"; }
.r.o > .tw::before { content: "\25be"; }
.nm { color: inherit; text-decoration: none; white-space: pre-wrap; }
.nm:hover { text-decoration: underline; }
.k1 > .nm, .k2 > .nm, .k3 > .nm { font-weight: 600; }
.sz, .dt, .tot { color: #57606a; margin-left: 12px; font-variant-numeric: tabular-nums; }
.sel > .nm { background: #fff3b0; outline: 1px solid #d4a72c; }
[SPACE-STYLE]</style>
</head>
<body>
<header>
<h1>)";

// Ends inside the hidden div#top, whose text is the JSON from TopRecords. The script parses that
// JSON first and then removes the div. [SPACE-MARKUP] takes kSiteSpaceMarkup, which puts the space
// section above the tree.
const char kPageData[] = R"( <span id="summary"></span></h1>
<input id="q" type="search" placeholder="Search names: text, or * and ? wildcards" autocomplete="off" aria-label="Search names">
<button id="expand" type="button">Expand all</button> <button id="collapse" type="button">Collapse all</button>
<span id="status"></span>
</header>
<main>
<ol id="hits"></ol>
[SPACE-MARKUP]<ul id="tree"></ul>
</main>
<div id="top" hidden>)";

// The page script stands before #records, so the records are not yet in the document when it runs;
// it reads their text on DOMContentLoaded. A script of type application/json is not executed, and
// the records array starts right after this piece.
const char kPageScript[] = R"(</div>
<script>[SCRIPT]</script>
<script type="application/json" id="records">)";

// Closes #records after the array's closing ']'.
const char kPageTail[] = R"(</script>
</body>
</html>
)";

// Draws the catalogs and disks from the top records first, then reads the records a line at a
// time and links them; draws nodes only as they are opened, so that a million records cost a few
// thousand elements until the user asks for more.
const char kScript[] = R"((function () {
  'use strict';
  var body = document.body, tree = document.getElementById('tree'), hitList = document.getElementById('hits');
  var input = document.getElementById('q'), statusText = document.getElementById('status');
  // The first paint needs only what the top records hold (the catalogs, their disks, totals);
  // the records themselves follow the script and are read a line of them at a time.
  var topData = document.getElementById('top'), H = JSON.parse(topData.textContent);
  topData.remove();
  var n = H.n, SPAN = H.span, HITS_SHOWN = 200;
  var parent = new Int32Array(n).fill(-1), first = new Int32Array(n).fill(-1), next = new Int32Array(n).fill(-1);
  var files = new Float64Array(n), folders = new Float64Array(n);
  var roots = [], count = H.count, tops = new Map(), ends = new Map(), lastTop = new Map(), i, k;
  for (k = 0; k < H.top.length; k += 10) {
    i = H.top[k];
    tops.set(i, H.top.slice(k + 1, k + 6));
    parent[i] = H.top[k + 6];
    ends.set(i, H.top[k + 7]);
    if (H.top[k + 7] > i + 1) first[i] = i + 1;
    folders[i] = H.top[k + 8];
    files[i] = H.top[k + 9];
    if (parent[i] < 0) roots.push(i);
    else { if (lastTop.has(parent[i])) next[lastTop.get(parent[i])] = i; lastTop.set(parent[i], i); }
  }
  // Records read so far: C[k] holds the fields of records k * SPAN onwards, five each.
  var C = [], parsed = 0, text = null, at = 0, ready = false, waiting = [], stack = [], stackLevel = [], last = null;
  function field(i, f) { var c = C[(i / SPAN) | 0]; return c !== undefined ? c[5 * (i % SPAN) + f] : tops.get(i)[f]; }
  function name(i) { return String(field(i, 0)); }
  function kind(i) { return field(i, 1); }
  function level(i) { return field(i, 2); }
  // Reads the next line of records and links them to their parents and siblings.
  function readLine() {
    var to = text.indexOf('\n', at), end;
    if (to < 0) to = text.lastIndexOf(']');
    for (end = to; end > at && (text.charCodeAt(end - 1) === 44 || text.charCodeAt(end - 1) <= 32); end--);
    var c = JSON.parse('[' + text.slice(at, end) + ']'), m = c.length / 5, r;
    at = to + 1;
    C.push(c);
    if (last === null) last = new Int32Array(n).fill(-1);
    for (r = 0; r < m; r++) {
      var j = parsed + r, l = c[5 * r + 2];
      while (stack.length && stackLevel[stackLevel.length - 1] >= l) { stack.pop(); stackLevel.pop(); }
      var p = stack.length ? stack[stack.length - 1] : -1;
      parent[j] = p;
      if (p >= 0) { if (last[p] < 0) first[p] = j; else next[last[p]] = j; last[p] = j; }
      stack.push(j);
      stackLevel.push(l);
    }
    parsed += m;
    if (parsed >= n) { text = null; last = null; stack = stackLevel = []; }
  }
  // Records up to j read (once the records' text is there).
  function need(j) { while (parsed <= j && text !== null) readLine(); }
  // The whole run of record i read: its top record's run holds it.
  function needRun(i) {
    need(i);
    var t = i;
    while (t >= 0 && !ends.has(t)) t = parent[t];
    if (t >= 0) need(ends.get(t) - 1);
  }
  // What the user does before the records are there is done once they are.
  function whenReady(f) { return function (e) { if (ready) f(e); else waiting.push(function () { f(e); }); }; }

  function grouped(digits) { return String(digits).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }
  function plural(k, word) { return grouped(k) + ' ' + word + (k === 1 ? '' : 's'); }
  function readable(bytes) {
    var v = Number(bytes), units = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB'], u = 0;
    while (Math.abs(v) >= 1024 && u < units.length - 1) { v /= 1024; u++; }
    return (u === 0 ? String(v) : v.toFixed(v < 10 ? 2 : v < 100 ? 1 : 0)) + ' ' + units[u];
  }
  function two(k) { return k < 10 ? '0' + k : String(k); }
  function span(cls, text, title) {
    var s = document.createElement('span');
    s.className = cls;
    s.textContent = text;
    if (title) s.title = title;
    return s;
  }
  // Name, size (exact bytes on hover), local date (UTC on hover), totals for catalogs and disks.
  function fill(el, i) {
    var a = document.createElement('a');
    a.className = 'nm';
    a.href = '#n' + i;
    a.textContent = name(i);
    el.appendChild(a);
    var size = field(i, 3), t = field(i, 4);
    el.appendChild(span('sz', readable(size), grouped(size) + ' bytes'));
    if (t !== null) {
      var d = new Date(t * 1000);
      el.appendChild(span('dt', d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
                                two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()),
                          d.toISOString().replace('.000Z', 'Z')));
    }
    if (level(i) < 2)
      el.appendChild(span('tot', plural(folders[i], 'folder') + ', ' + plural(files[i], 'file')));
  }
  function row(i) {
    var li = document.createElement('li');
    li.id = 'n' + i;
    li.className = 'r k' + kind(i) + (first[i] >= 0 ? ' c' : '');
    li.appendChild(span('tw', ''));
    fill(li, i);
    return li;
  }
  function rowOf(i) { return document.getElementById('n' + i); }
  function expand(i) {
    var li = rowOf(i);
    if (!li || first[i] < 0) return;
    if (!li.lastChild || li.lastChild.tagName !== 'UL') {
      if (!(parent[i] < 0 && level(i) === 0)) needRun(i);  // a catalog's children are top records
      var ul = document.createElement('ul');
      for (var c = first[i]; c >= 0; c = next[c]) ul.appendChild(row(c));
      li.appendChild(ul);
    }
    li.classList.remove('c');
    li.classList.add('o');
  }
  function collapse(li) {
    if (li.classList.contains('o')) { li.classList.remove('o'); li.classList.add('c'); }
  }
  function counted() { body.setAttribute('data-rendered', String(tree.getElementsByTagName('li').length)); }
  function expandAll() { need(n - 1); for (var i = 0; i < n; i++) if (first[i] >= 0) expand(i); counted(); }
  function reveal(i) {
    if (!(i >= 0 && i < n)) return;
    need(i);
    var chain = [];
    for (var a = parent[i]; a >= 0; a = parent[a]) chain.push(a);
    while (chain.length) expand(chain.pop());
    var old = tree.querySelector('.sel');
    if (old) old.classList.remove('sel');
    var li = rowOf(i);
    li.classList.add('sel');
    li.scrollIntoView({block: 'center'});
    counted();
    drawSpace(kind(i) === 0 ? parent[i] : i);
  }
  // "Catalog / Disk / folder/folder/", as the program prints a hit's place.
  function pathOf(i) {
    var chain = [], text = '';
    for (var a = parent[i]; a >= 0; a = parent[a]) chain.push(a);
    while (chain.length) { var a2 = chain.pop(); text += name(a2) + (level(a2) < 2 ? ' / ' : '/'); }
    return text;
  }

  // Search: every name folded to lower case, joined by NUL (which no stored name holds), searched
  // with indexOf for the longest literal run; a wildcard pattern is then checked against the name.
  var hay = null, starts = null, hits = [], shown = 0;
  function buildIndex() {
    need(n - 1);
    var t0 = performance.now(), parts = new Array(n), at = 1;
    starts = new Int32Array(n + 1);
    for (var i = 0; i < n; i++) { parts[i] = name(i).toLowerCase(); starts[i] = at; at += parts[i].length + 1; }
    starts[n] = at;
    hay = '\0' + parts.join('\0') + '\0';
    hay.indexOf('\u0001');  // makes the joined text one flat string now rather than at the first search
    body.setAttribute('data-index-ms', (performance.now() - t0).toFixed(1));
  }
  function nameAt(i) { return hay.slice(starts[i], starts[i + 1] - 1); }
  function find(query) {
    var q = query.toLowerCase().replace(/\0/g, ''), found = [];
    var wild = /[*?]/.test(q), re = null, literal = q;
    if (wild) {
      re = new RegExp('^' + q.replace(/[\\^$.+()[\]{}|\/]/g, '\\$&').replace(/\*/g, '[^]*').replace(/\?/g, '[^]') + '$', 'u');
      literal = q.split(/[*?]/).reduce(function (a, b) { return b.length > a.length ? b : a; }, '');
    }
    var rec = 0;
    if (literal === '' && !re) return found;  // nothing left to look for (the query held only NULs)
    if (literal === '') {
      for (rec = 0; rec < n; rec++) if (level(rec) >= 2 && re.test(nameAt(rec))) found.push(rec);
      return found;
    }
    for (var at = hay.indexOf(literal, 1); at >= 0; at = hay.indexOf(literal, starts[rec + 1])) {
      while (starts[rec + 1] <= at) rec++;
      if (level(rec) >= 2 && (!re || re.test(nameAt(rec)))) found.push(rec);
    }
    return found;
  }
  function showMore() {
    var more = document.getElementById('more');
    if (more) more.remove();
    var end = Math.min(hits.length, shown + HITS_SHOWN), frag = document.createDocumentFragment();
    for (; shown < end; shown++) {
      var li = document.createElement('li');
      fill(li, hits[shown]);
      li.insertBefore(span('path', pathOf(hits[shown])), li.childNodes[1]);
      frag.appendChild(li);
    }
    if (shown < hits.length) {
      var b = document.createElement('button');
      b.id = 'more';
      b.type = 'button';
      b.textContent = 'Show ' + grouped(Math.min(HITS_SHOWN, hits.length - shown)) + ' more';
      b.onclick = showMore;
      var holder = document.createElement('li');
      holder.appendChild(b);
      frag.appendChild(holder);
    }
    hitList.appendChild(frag);
  }
  function search(query) {
    if (hay === null && query !== '') buildIndex();
    var t0 = performance.now();
    hits = query === '' ? [] : find(query);
    var ms = performance.now() - t0;
    hitList.textContent = '';
    shown = 0;
    showMore();
    body.setAttribute('data-hits', String(hits.length));
    body.setAttribute('data-search-ms', ms.toFixed(1));
    statusText.textContent = query === '' ? '' : plural(hits.length, 'hit') + ' (' + ms.toFixed(0) + ' ms)';
  }

  // The address fragment: "q=TEXT" searches, "nINDEX" shows a record, "all" expands the tree;
  // several may be joined by '&'. A part that cannot be used is left out; the others still count.
  function route() {
    location.hash.slice(1).split('&').forEach(function (h) {
      try {
        if (h.slice(0, 2) === 'q=') {
          var q = h.slice(2);
          try { q = decodeURIComponent(q); } catch (e) { /* shown as typed */ }
          input.value = q;
          search(q);
        } else if (/^n\d+$/.test(h)) {
          reveal(Number(h.slice(1)));
        } else if (h === 'all') {
          expandAll();
        }
      } catch (e) {
        body.setAttribute('data-route-error', String(e));
      }
    });
  }
  tree.addEventListener('click', whenReady(function (e) {
    if (e.target.classList.contains('tw')) {
      var li = e.target.parentNode, i = Number(li.id.slice(1));
      if (li.classList.contains('o')) collapse(li); else expand(i);
      counted();
    }
  }));
  hitList.addEventListener('click', function (e) {
    var a = e.target.closest('a.nm');
    if (a) reveal(Number(a.getAttribute('href').slice(2)));
  });
  input.addEventListener('input', whenReady(function () {
    search(input.value);
    try { history.replaceState(null, '', input.value === '' ? location.pathname : '#q=' + encodeURIComponent(input.value)); }
    catch (e) { /* some browsers refuse it for local files */ }
  }));
  document.getElementById('expand').onclick = whenReady(expandAll);
  document.getElementById('collapse').onclick = function () {
    var open = tree.querySelectorAll('.r.o');
    for (var k = 0; k < open.length; k++) collapse(open[k]);
  };
  window.addEventListener('hashchange', whenReady(route));
[SPACE-SCRIPT]
  var frag = document.createDocumentFragment();
  roots.forEach(function (r) { frag.appendChild(row(r)); });
  tree.appendChild(frag);
  roots.forEach(function (r) { if (level(r) === 0) expand(r); });
  document.getElementById('summary').textContent = plural(count[2], 'catalog') + ', ' + plural(count[3], 'disk') +
      ', ' + plural(count[1], 'folder') + ', ' + plural(count[0], 'file');
  body.setAttribute('data-records', String(n));
  counted();
  body.setAttribute('data-load-ms', performance.now().toFixed(0));
  // The frame that shows the tree.
  requestAnimationFrame(function () { body.setAttribute('data-paint-ms', performance.now().toFixed(0)); });

  // The records' text is there once the document is: a small catalog is read at once, a large one
  // a few lines at a time between the user's actions (and at once where one of them needs it).
  var LARGE = 4 * SPAN;
  function readRest() {
    var t0 = performance.now();
    while (text !== null && performance.now() - t0 < 25) readLine();
    if (text !== null) { setTimeout(readRest, 0); return; }
    body.setAttribute('data-read-ms', performance.now().toFixed(0));
    // Every catalog's picture, when no node was asked for.
    if (spaceNode < 0 && n >= LARGE) drawSpace(-1);
    // The search index is made while the user looks at the tree, so the first keystroke is quick.
    setTimeout(function () { if (hay === null) buildIndex(); }, 100);
  }
  document.addEventListener('DOMContentLoaded', function () {
    var data = document.getElementById('records');
    text = data.textContent;
    data.textContent = '';
    at = text.indexOf('[') + 1;
    if (n === 0) text = null;
    if (n < LARGE) need(n - 1);
    ready = true;
    route();
    waiting.forEach(function (f) { f(); });
    waiting = [];
    if (spaceNode < 0 && n < LARGE) drawSpace(-1);
    readRest();
  });
})();
)";

constexpr qint64 kLargestExactNumber = (1LL << 53) - 1; // the largest integer a JavaScript number holds

// Writes one record as five comma-separated JSON values without brackets: name, kind, level, size,
// time. The page reads fields by position, as field(i, 0) to field(i, 4), so this order must match
// both the script and TopRecords' ten-value entries. The caller writes the commas between records.
void AppendRecord(QByteArray& out, const TItem& item)
{
    AppendJsonString(out, item.name.ToString());
    out += ',' + QByteArray::number(item.kind) + ',' + QByteArray::number(item.level) + ',';
    // Example: 2^53 = 9007199254740992 is above the limit and is written as "9007199254740992",
    // while 2^53 - 1 stays a number. The page passes the size through Number() and String(), which
    // accept either form.
    if (item.size > kLargestExactNumber || item.size < -kLargestExactNumber)
        out += '"' + QByteArray::number(item.size) + '"';
    else
        out += QByteArray::number(item.size);
    out += ',';
    const std::optional<qint64> time = RecordUnixTime(item);
    // A time that cannot be converted becomes null, and the page then draws no date for the
    // record.
    out += time ? QByteArray::number(*time) : QByteArrayLiteral("null");
}

// Records per line of the records' text: the page reads them a line at a time.
constexpr int kRecordsPerLine = 8192;

// What the page draws before it reads the records: every record with no parent, every child of a
// catalog with no parent, and every catalog and disk, each with its parent, the end of its run
// and the numbers of folders and files beneath it; and the number of records of each kind.
// Parents are found as the page finds them: the last record before with a lower level.
QByteArray TopRecords(const CItemList& list)
{
    // One entry of the "top" array: the record's list index and its position (kept so it can be
    // fetched again for writing), its parent's index or -1, the index one past the end of its run,
    // and the folder and file counts beneath it (added up only for catalogs and disks).
    struct TTop {
        int index;
        POSITION position;
        int parent;
        int end;
        qint64 folders;
        qint64 files;
    };
    // One entry of the stack of records whose runs are still open, with the lowest level at the
    // bottom. An entry is popped when a record of the same or a lower level arrives, just as the
    // page's stack and stackLevel arrays work.
    struct TOpen {
        int index;
        qint32 level;
        int top;  // its place in `tops`, or -1
        bool catalog;  // a catalog with no parent: its children are drawn at once
    };
    std::vector<TTop> tops;
    std::vector<TOpen> open;
    // Records per kind & 3, written in this order as "count". The page's summary labels slot 0 as
    // files, 1 as folders, 2 as catalogs and 3 as disks.
    qint64 counts[4] = {0, 0, 0, 0};
    // Indexes in tops of the current catalog and disk, or -1 when there is none. Every record at
    // level 2 or deeper adds to both.
    int catalog = -1;
    int disk = -1;
    int index = 0;
    // index is each record's list position, and after the loop it is the record count n.
    for (POSITION pos = list.GetHeadPosition(); pos; ++index) {
        // The position is saved before GetNext advances pos, because GetNext moves it on to the
        // following record.
        const POSITION here = pos;
        const TItem& item = list.GetNext(pos);
        // Closes every run that this record ends, setting the run's end to this record's index.
        // Example: for levels 0, 1, 2, 1 at indexes 0 to 3, index 3 pops records 2 and 1, so disk
        // 1 gets end 3 while catalog 0 stays open.
        while (!open.empty() && open.back().level >= item.level) {
            if (open.back().top >= 0)
                tops[size_t(open.back().top)].end = index;
            open.pop_back();
        }
        // The parent is the top of the stack, which is the nearest earlier record with a lower
        // level. It is -1 when the stack is empty.
        const int parent = open.empty() ? -1 : open.back().index;
        int top = -1;
        // A record becomes a top record when it has no parent, is a catalog or a disk, or is a
        // child of a parentless catalog. open.back() is read only when parent >= 0, which requires
        // a non-empty stack.
        if (parent < 0 || item.level < 2 || open.back().catalog) {
            top = int(tops.size());
            tops.push_back(TTop{index, here, parent, -1, 0, 0});
        }
        // kind & 3 keeps the index within counts' four slots for any kind value.
        ++counts[item.kind & 3];
        // Tracks the enclosing catalog and disk by their top index. A new catalog resets disk, so
        // records between a catalog and its first disk count toward the catalog only.
        if (item.level == 0) {
            catalog = top;
            disk = -1;
        } else if (item.level == 1) {
            disk = top;
        } else {
            // A deeper record adds to both holders, so a catalog's totals include all of its
            // disks. A kind equal to ITEM_FOLDER counts as a folder, and any other kind counts as
            // a file.
            for (const int holder : {catalog, disk}) {
                if (holder >= 0)
                    ++(item.kind == ITEM_FOLDER ? tops[size_t(holder)].folders : tops[size_t(holder)].files);
            }
        }
        // catalog is true only for a parentless level-0 record. Its children then become top
        // records by the test above, which lets the page draw a catalog's children before it reads
        // any record line.
        open.push_back(TOpen{index, item.level, top, parent < 0 && item.level == 0});
    }
    // Runs still open when the list ends close at n.
    for (const TOpen& o : open) {
        if (o.top >= 0)
            tops[size_t(o.top)].end = index;
    }
    // Layout: {"n":N,"span":kRecordsPerLine,"count":[four numbers],"top":[...]}. The page sizes
    // its typed arrays by n. An empty list gives n 0 and an empty "top".
    QByteArray out = "{\"n\":" + QByteArray::number(index) + ",\"span\":" + QByteArray::number(kRecordsPerLine) +
                     ",\"count\":[" + QByteArray::number(counts[0]) + ',' + QByteArray::number(counts[1]) + ',' +
                     QByteArray::number(counts[2]) + ',' + QByteArray::number(counts[3]) + "],\"top\":[";
    // Each top record takes ten flat values: index, its five record fields, parent, end, folders,
    // files. The script steps through "top" by ten and takes slice(k + 1, k + 6) as the record's
    // fields.
    for (size_t t = 0; t < tops.size(); ++t) {
        const TTop& top = tops[t];
        if (t > 0)
            out += ',';
        out += QByteArray::number(top.index) + ',';
        // GetAt with the saved position fetches the record again without walking the list.
        AppendRecord(out, list.GetAt(top.position));
        // parent and end use the same indexes as the full record list, so the page can link top
        // records to records it reads later.
        out += ',' + QByteArray::number(top.parent) + ',' + QByteArray::number(top.end) + ',' +
               QByteArray::number(top.folders) + ',' + QByteArray::number(top.files);
    }
    return out + "]}";
}

QByteArray WithCrLf(const QByteArray& text)
{
    QByteArray out = text;
    // Converts each LF in the copy to CR LF, leaving the argument unchanged.
    return out.replace("\n", "\r\n");
}

// The policy lets in the page's own script (by its hash, so no injected handler can run), inline
// styles and the empty icon; nothing is fetched.
QByteArray ContentSecurityPolicy(const QByteArray& script)
{
    // The hash covers the script exactly as given, with the space script already spliced in and LF
    // line ends. Any change made to the script text after this call would make the browser refuse
    // to run it.
    const QByteArray hash = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64();
    // default-src 'none' blocks every fetch, and img-src data: lets in the icon link's data URL.
    return "default-src 'none'; script-src 'sha256-" + hash + "'; style-src 'unsafe-inline'; img-src data:";
}

} // namespace

// Assembles everything from the head up to the opening of the records array in memory, then
// appends records and hands the buffer to the writer each time it reaches 64 KiB, so the records'
// text is never held whole. Only Commit replaces the target, and every early return leaves the
// writer uncommitted.
bool ExportSite(const CItemList& list, const QString& path, const QString& title, QString* error)
{
    CAtomicFileWriter writer(path);
    // On failure, *error holds the writer's reason.
    if (!writer.Open(error))
        return false;
    // Only std::bad_alloc is caught here; it becomes a false return with a message.
    try {
        // The browser reads the script with its line ends as LF, which is what the hash covers.
        const QByteArray script = QByteArray(kScript).replace("[SPACE-SCRIPT]", SiteSpaceScript());
        // Escaped and converted to UTF-8 once, then used both in <title> and in <h1>.
        const QByteArray escapedTitle = WideToUtf8(HtmlEscape(title));
        // The policy goes into the head before WithCrLf. Its base64 hash holds no LF, so the
        // conversion leaves the policy as computed.
        QByteArray out = WithCrLf(QByteArray(kPageHead).replace("[CSP]", ContentSecurityPolicy(script)));
        // Every placeholder is replaced before WithCrLf, and the final '[' opens the array the
        // loop below fills. TopRecords' output is not converted: AppendJsonString escapes control
        // characters, so it holds no LF.
        out += escapedTitle + WithCrLf(QByteArray(kPageBody).replace("[SPACE-STYLE]", kSiteSpaceStyle)) +
               escapedTitle + WithCrLf(QByteArray(kPageData).replace("[SPACE-MARKUP]", kSiteSpaceMarkup)) +
               TopRecords(list) + WithCrLf(QByteArray(kPageScript).replace("[SCRIPT]", script)) + '[';
        // One JSON array; a line break after every kRecordsPerLine records lets the page read it a
        // line at a time.
        int written = 0;
        // written is each record's index, the same one TopRecords and the page give it.
        for (POSITION pos = list.GetHeadPosition(); pos; ++written) {
            // A CR LF follows the comma before record 8192, 16384 and so on, so records 0 to 8191
            // fill the first line. The page cuts each line at '\n', trims the trailing comma and
            // CR, and parses the line as an array of its own.
            if (written > 0)
                out += written % kRecordsPerLine == 0 ? ",\r\n" : ",";
            AppendRecord(out, list.GetNext(pos));
            // The head built before the loop goes out with the first chunk.
            if (out.size() >= (1 << 16)) {
                writer.Write(out);
                out.clear();
            }
        }
        // Closes the array and the page. The last chunk, which may be shorter than 64 KiB, is
        // written here.
        out += ']' + WithCrLf(kPageTail);
        writer.Write(out);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false; // the writer is not committed: the target stays as it was
    }
    // Commit moves the written file onto the target, and its result is the function's result.
    return writer.Commit(error);
}
