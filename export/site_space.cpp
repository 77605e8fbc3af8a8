/*
 * Supplies the page's space section: a stylesheet, the section's markup, and a script fragment
 * that is spliced into the page script in place of [SPACE-SCRIPT]. SiteSpaceScript fills the
 * fragment's [KINDS] with a JSON object that maps each extension to its group index, and [GROUPS]
 * with the group names, both taken from the model's kind groups. The fragment calls the page
 * script's field, name, kind, level, need, needRun, pathOf, readable and grouped. It defines
 * drawSpace and spaceNode, which the page script uses, so the fragment works only inside that
 * script.
 */
#include "export/site_space.h"

#include "export/json_text.h"
#include "model/space.h"

#include <QString>
#include <QStringList>

// .g0 to .g7 carry the same eight colours as COLORS in the script, so legend swatches match the
// map's tiles. .gs is the hatched swatch for small entries.
const char* const kSiteSpaceStyle = R"(#space { margin: 0 0 10px; }
#space h2 { font-size: 15px; margin: 4px 0; }
#space h2 button { margin-left: 8px; }
#map { display: block; width: 100%; height: 300px; background: #fff; }
#map rect { stroke: #fff; stroke-width: 1; }
#map a:hover rect, #map a:focus rect { stroke: #1b1f24; stroke-width: 2; }
#map text { font: 12px system-ui, sans-serif; pointer-events: none; }
#legend { display: flex; flex-wrap: wrap; gap: 4px 16px; padding: 4px 0 0; margin: 0; }
#legend li { white-space: nowrap; color: #1b1f24; }
#legend .sw { display: inline-block; width: 11px; height: 11px; margin-right: 5px; border: 1px solid #57606a; vertical-align: -1px; }
.g0 { background: #e69f00; } .g1 { background: #56b4e9; } .g2 { background: #009e73; } .g3 { background: #f0e442; }
.g4 { background: #0072b2; } .g5 { background: #d55e00; } .g6 { background: #cc79a7; } .g7 { background: #999999; }
.gs { background: repeating-linear-gradient(135deg, #999999 0 3px, #1b1f24 3px 4px); }
)";

// Holds the elements the fragment looks up by id: spaceof, up, map and legend.
const char* const kSiteSpaceMarkup = R"(<section id="space" aria-label="Space">
<h2>Space of <span id="spaceof"></span><button id="up" type="button">Up</button></h2>
<svg id="map" role="img" aria-label="Treemap of the node shown"></svg>
<ul id="legend"></ul>
</section>
)";

namespace
{

// drawSpace(i) reads i's run, or every record when i is -1. It sums the bytes of kind-0 records at
// level 2 or deeper by extension group, for the node and for each direct child. Each child is
// coloured by its largest group, or group 7 when it holds none. Children are sorted by size, then
// index. Two or more children under 36 square pixels merge into one hatched tile. squarify fills
// rows along the shorter side and adds a child while the row's worst aspect ratio does not grow;
// the last row takes all remaining space.
const char kScript[] = R"(
  // Space: squarified rectangles of the shown node's children, coloured by the kind that takes
  // most of each child's bytes; children too small to see go together into one hatched rectangle.
  var KINDS = [KINDS], GROUPS = [GROUPS];
  var COLORS = ['#e69f00', '#56b4e9', '#009e73', '#f0e442', '#0072b2', '#d55e00', '#cc79a7', '#999999'];
  var INK = ['#000', '#000', '#fff', '#000', '#fff', '#fff', '#000', '#000'];
  var map = document.getElementById('map'), SVG = map.namespaceURI;  // the parser's SVG namespace
  var spaceOf = document.getElementById('spaceof'), legend = document.getElementById('legend'), spaceNode = -1;
  function groupOfName(s) {
    var d = s.lastIndexOf('.');
    if (d < 0 || d === s.length - 1) return 7;
    var e = s.slice(d + 1).toLowerCase();
    if (e.charCodeAt(0) < 58 && /\.so(\.[0-9]+)+$/.test(s)) e = 'so';  // a versioned shared library
    return Object.prototype.hasOwnProperty.call(KINDS, e) ? KINDS[e] : 7;
  }
  function sizeOf(i) { return Math.max(0, Number(field(i, 3))); }
  function squarify(items, x, y, w, h) {
    var out = [], left = 0, k, start = 0;
    for (k = 0; k < items.length; k++) left += items[k].size;
    while (start < items.length) {
      var side = Math.min(w, h), unit = w * h / left, end = start + 1, big = items[start].size * unit, sum = big;
      var worst = Math.max(side * side * big / (sum * sum), sum * sum / (side * side * big));
      while (end < items.length) {
        var a = items[end].size * unit, s2 = sum + a;
        var c = Math.max(side * side * big / (s2 * s2), s2 * s2 / (side * side * a));
        if (c > worst) break;
        worst = c; sum = s2; end++;
      }
      var rowSize = 0;
      for (k = start; k < end; k++) rowSize += items[k].size;
      var wide = w >= h, length = wide ? h : w, off = 0, done = 0;
      var thick = end === items.length ? (wide ? w : h) : (wide ? w : h) * rowSize / left;
      for (k = start; k < end; k++) {
        done += items[k].size;
        var to = k + 1 === end ? length : length * done / rowSize;
        out.push(wide ? {it: items[k], x: x, y: y + off, w: thick, h: to - off}
                      : {it: items[k], x: x + off, y: y, w: to - off, h: thick});
        off = to;
      }
      if (wide) { x += thick; w -= thick; } else { y += thick; h -= thick; }
      left -= rowSize;
      start = end;
    }
    return out;
  }
  function svg(tag, attrs) {
    var el = document.createElementNS(SVG, tag);
    for (var a in attrs) el.setAttribute(a, attrs[a]);
    return el;
  }
  function drawSpace(i) {
    var t0 = performance.now(), lv = i < 0 ? -1 : level(i), per = new Map(), totals = [0, 0, 0, 0, 0, 0, 0, 0];
    var child = -1, j, g, all = 0;
    if (i < 0) need(n - 1); else needRun(i);
    spaceNode = i;
    // One pass over the node's run: bytes by kind, for the node and for each child.
    for (j = i + 1; j < n && level(j) > lv; j++) {
      if (level(j) === lv + 1) { child = j; per.set(j, [0, 0, 0, 0, 0, 0, 0, 0]); }
      if (kind(j) === 0 && level(j) >= 2) {
        g = groupOfName(name(j));
        var s = sizeOf(j);
        totals[g] += s;
        all += s;
        per.get(child)[g] += s;
      }
    }
    var items = [], total = 0;
    per.forEach(function (sums, c) {
      var size = sizeOf(c);
      if (size <= 0) return;
      var best = 7, most = 0;
      for (var k = 0; k < 8; k++) if (sums[k] > most) { most = sums[k]; best = k; }
      items.push({i: c, size: size, g: best});
      total += size;
    });
    items.sort(function (a, b) { return b.size - a.size || a.i - b.i; });
    var W = map.clientWidth || 800, H = map.clientHeight || 300, small = [];
    while (items.length && items[items.length - 1].size * W * H / total < 36) small.push(items.pop());
    if (small.length >= 2) {
      var other = {i: -1, size: 0, g: 7, count: small.length};
      small.forEach(function (s) { other.size += s.size; });
      var at = 0;
      while (at < items.length && items[at].size >= other.size) at++;
      items.splice(at, 0, other);
    } else {
      items = items.concat(small);
    }
    map.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    map.textContent = '';
    spaceOf.textContent = i < 0 ? 'every catalog' : pathOf(i) + name(i) + (level(i) >= 2 ? '/' : '');
    var tiles = 0, frag = document.createDocumentFragment();
    squarify(items, 0, 0, W, H).forEach(function (r) {
      var it = r.it, holder, label;
      if (it.i >= 0 && kind(it.i) !== 0) holder = svg('a', {href: '#n' + it.i, 'data-n': it.i});
      else holder = svg('g', it.i < 0 ? {'class': 'small'} : {});
      holder.appendChild(svg('rect', {x: r.x, y: r.y, width: Math.max(0, r.w), height: Math.max(0, r.h), fill: COLORS[it.g]}));
      if (it.i < 0) {
        // Hatched: diagonal lines in a nested viewport, which clips them to the rectangle.
        var clip = svg('svg', {x: r.x, y: r.y, width: Math.max(0, r.w), height: Math.max(0, r.h)});
        for (var d = 0; d < r.w + r.h; d += 6)
          clip.appendChild(svg('line', {x1: d, y1: 0, x2: d - r.h, y2: r.h, stroke: '#1b1f24', 'stroke-width': 1}));
        holder.appendChild(clip);
      }
      label = it.i < 0 ? grouped(it.count) + ' small entries' : name(it.i) + (kind(it.i) !== 0 ? '/' : '');
      var title = svg('title', {});
      title.textContent = (it.i < 0 ? label : pathOf(it.i) + label) + '\n' + grouped(it.size) + ' bytes, ' +
                          (100 * it.size / Math.max(total, 1)).toFixed(1) + ' %';
      holder.appendChild(title);
      if (r.w > 36 && r.h > 16) {
        var text = svg('text', {x: r.x + 4, y: r.y + 14, fill: INK[it.g]});
        var room = Math.floor((r.w - 8) / 7);
        text.textContent = label.length > room ? label.slice(0, Math.max(room - 1, 1)) + '\u2026' : label;
        holder.appendChild(text);
        if (r.h > 32) {
          var sz = svg('text', {x: r.x + 4, y: r.y + 29, fill: INK[it.g]});
          sz.textContent = readable(it.size);
          holder.appendChild(sz);
        }
      }
      frag.appendChild(holder);
      tiles++;
    });
    map.appendChild(frag);
    legend.textContent = '';
    for (g = 0; g <= 8; g++) {
      var li = document.createElement('li'), sw = document.createElement('span');
      sw.className = 'sw ' + (g < 8 ? 'g' + g : 'gs');
      li.appendChild(sw);
      li.appendChild(document.createTextNode(g < 8 ? GROUPS[g] + ' ' + readable(totals[g]) + ' (' +
          (100 * totals[g] / Math.max(all, 1)).toFixed(1) + ' %)' : 'small entries together'));
      li.setAttribute('data-group', g < 8 ? GROUPS[g] : 'small');
      legend.appendChild(li);
    }
    document.getElementById('up').disabled = i < 0;
    body.setAttribute('data-tiles', String(tiles));
    body.setAttribute('data-space-ms', (performance.now() - t0).toFixed(0));
  }
  document.getElementById('up').onclick = whenReady(function () {
    if (spaceNode < 0) return;
    if (parent[spaceNode] >= 0) location.hash = 'n' + parent[spaceNode];
    else drawSpace(-1);
  });
)";

} // namespace

// The result is hashed together with the rest of the page script, so its text must be final when
// ExportSite receives it.
QByteArray SiteSpaceScript()
{
    QByteArray kinds = "{";
    QByteArray groups;
    // Group numbers run from 0 to KIND_GROUP_COUNT - 1. The script has eight colours and gives
    // group 7 to a name with no known extension.
    for (int group = 0; group < KIND_GROUP_COUNT; ++group) {
        const QStringList extensions =
            QString::fromLatin1(KindGroupExtensions(group)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& extension : extensions) {
            // kinds starts as "{", so a size above 1 means an entry is already written and a comma
            // is needed.
            if (kinds.size() > 1)
                kinds += ',';
            AppendJsonString(kinds, extension);
            kinds += ':' + QByteArray::number(group);
        }
        // One name per group in index order, so GROUPS[g] names group g.
        if (group > 0)
            groups += ',';
        AppendJsonString(groups, KindGroupName(group));
    }
    kinds += '}';
    // kinds already holds its braces, and groups gets its brackets here. Example: two groups with
    // extensions "jpg png" and "mp3" give {"jpg":0,"png":0,"mp3":1}.
    return QByteArray(kScript).replace("[KINDS]", kinds).replace("[GROUPS]", '[' + groups + ']');
}
