#include "export/site_export.h"

#include "export/html_export.h"
#include "export/json_text.h"
#include "export/site_space.h"
#include "model/catalog_file.h"
#include "model/utf8.h"

#include <QCryptographicHash>

#include <new>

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

const char kPageData[] = R"( <span id="summary"></span></h1>
<input id="q" type="search" placeholder="Search names: text, or * and ? wildcards" autocomplete="off" aria-label="Search names">
<button id="expand" type="button">Expand all</button> <button id="collapse" type="button">Collapse all</button>
<span id="status"></span>
</header>
<main>
<ol id="hits"></ol>
[SPACE-MARKUP]<ul id="tree"></ul>
</main>
<script type="application/json" id="records">)";

const char kPageTail[] = R"(</script>
<script>[SCRIPT]</script>
</body>
</html>
)";

// Reads the records, builds the tree links and totals, and draws nodes only as they are opened,
// so that a million records cost a few thousand elements until the user asks for more.
const char kScript[] = R"((function () {
  'use strict';
  var body = document.body, tree = document.getElementById('tree'), hitList = document.getElementById('hits');
  var input = document.getElementById('q'), statusText = document.getElementById('status');
  var data = document.getElementById('records'), R = JSON.parse(data.textContent);
  data.textContent = '';  // the parsed records are all that is needed from here on
  var n = (R.length / 5) | 0, HITS_SHOWN = 200;
  var parent = new Int32Array(n), first = new Int32Array(n).fill(-1), next = new Int32Array(n).fill(-1);
  var last = new Int32Array(n).fill(-1), files = new Float64Array(n), folders = new Float64Array(n);
  var roots = [], stack = [], cat = -1, disk = -1, count = [0, 0, 0, 0], i;
  function name(i) { return String(R[5 * i]); }
  function kind(i) { return R[5 * i + 1]; }
  function level(i) { return R[5 * i + 2]; }
  for (i = 0; i < n; i++) {
    var l = level(i);
    while (stack.length && level(stack[stack.length - 1]) >= l) stack.pop();
    var p = stack.length ? stack[stack.length - 1] : -1;
    parent[i] = p;
    if (p < 0) roots.push(i); else if (last[p] < 0) first[p] = i; else next[last[p]] = i;
    if (p >= 0) last[p] = i;
    stack.push(i);
    count[kind(i) & 3]++;
    if (l === 0) { cat = i; disk = -1; }
    else if (l === 1) disk = i;
    else {
      var totals = kind(i) === 1 ? folders : files;
      if (cat >= 0) totals[cat]++;
      if (disk >= 0) totals[disk]++;
    }
  }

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
    var size = R[5 * i + 3], t = R[5 * i + 4];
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
  function expandAll() { for (var i = 0; i < n; i++) if (first[i] >= 0) expand(i); counted(); }
  function reveal(i) {
    if (!(i >= 0 && i < n)) return;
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
  tree.addEventListener('click', function (e) {
    if (e.target.classList.contains('tw')) {
      var li = e.target.parentNode, i = Number(li.id.slice(1));
      if (li.classList.contains('o')) collapse(li); else expand(i);
      counted();
    }
  });
  hitList.addEventListener('click', function (e) {
    var a = e.target.closest('a.nm');
    if (a) reveal(Number(a.getAttribute('href').slice(2)));
  });
  input.addEventListener('input', function () {
    search(input.value);
    try { history.replaceState(null, '', input.value === '' ? location.pathname : '#q=' + encodeURIComponent(input.value)); }
    catch (e) { /* some browsers refuse it for local files */ }
  });
  document.getElementById('expand').onclick = expandAll;
  document.getElementById('collapse').onclick = function () {
    var open = tree.querySelectorAll('.r.o');
    for (var k = 0; k < open.length; k++) collapse(open[k]);
  };
  window.addEventListener('hashchange', route);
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
  route();
  // Every catalog's picture, when no node was asked for; for a large catalog after the first paint.
  if (spaceNode < 0) {
    if (n < 200000) drawSpace(-1);
    else setTimeout(function () { if (spaceNode < 0) drawSpace(-1); }, 0);
  }
  // The search index is made while the user looks at the tree, so the first keystroke is quick.
  setTimeout(function () { if (hay === null) buildIndex(); }, 100);
})();
)";

constexpr qint64 kLargestExactNumber = (1LL << 53) - 1; // the largest integer a JavaScript number holds

void AppendRecord(QByteArray& out, const TItem& item)
{
    AppendJsonString(out, item.name.ToString());
    out += ',' + QByteArray::number(item.kind) + ',' + QByteArray::number(item.level) + ',';
    if (item.size > kLargestExactNumber || item.size < -kLargestExactNumber)
        out += '"' + QByteArray::number(item.size) + '"';
    else
        out += QByteArray::number(item.size);
    out += ',';
    const std::optional<qint64> time = RecordUnixTime(item);
    out += time ? QByteArray::number(*time) : QByteArrayLiteral("null");
}

QByteArray WithCrLf(const QByteArray& text)
{
    QByteArray out = text;
    return out.replace("\n", "\r\n");
}

// The policy lets in the page's own script (by its hash, so no injected handler can run), inline
// styles and the empty icon; nothing is fetched.
QByteArray ContentSecurityPolicy(const QByteArray& script)
{
    const QByteArray hash = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64();
    return "default-src 'none'; script-src 'sha256-" + hash + "'; style-src 'unsafe-inline'; img-src data:";
}

} // namespace

bool ExportSite(const CItemList& list, const QString& path, const QString& title, QString* error)
{
    CAtomicFileWriter writer(path);
    if (!writer.Open(error))
        return false;
    try {
        // The browser reads the script with its line ends as LF, which is what the hash covers.
        const QByteArray script = QByteArray(kScript).replace("[SPACE-SCRIPT]", SiteSpaceScript());
        const QByteArray escapedTitle = WideToUtf8(HtmlEscape(title));
        QByteArray out = WithCrLf(QByteArray(kPageHead).replace("[CSP]", ContentSecurityPolicy(script)));
        out += escapedTitle + WithCrLf(QByteArray(kPageBody).replace("[SPACE-STYLE]", kSiteSpaceStyle)) +
               escapedTitle + WithCrLf(QByteArray(kPageData).replace("[SPACE-MARKUP]", kSiteSpaceMarkup)) + '[';
        bool firstRecord = true;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            if (!firstRecord)
                out += ',';
            firstRecord = false;
            AppendRecord(out, list.GetNext(pos));
            if (out.size() >= (1 << 16)) {
                writer.Write(out);
                out.clear();
            }
        }
        out += ']' + WithCrLf(QByteArray(kPageTail).replace("[SCRIPT]", script));
        writer.Write(out);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false; // the writer is not committed: the target stays as it was
    }
    return writer.Commit(error);
}
