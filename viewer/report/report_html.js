// The saved report: one HTML file with the comparison table and the plots as PNG images inside
// it, and no script, so that it opens anywhere, from a disk or as a mail attachment.

const escape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// runs: [{name, color}]; table: comparisonTable's; images: [{title, dataUrl}]; version: the
// program's or null; createdAt: a Date.
export function reportHtml({ runs, table, images, version, createdAt, rule }) {
  const head = `<tr><th></th>${runs.map((r) => `<th><span class="swatch" style="background:${escape(r.color)}"></span>${escape(r.name)}</th>`).join('')}</tr>`;
  const rows = table.rows.map((row) => `<tr><th>${escape(row.label)}</th>${row.cells.map((cell, i) => (row.best.includes(i) ? `<td class="best">${escape(cell)}</td>` : `<td>${escape(cell)}</td>`)).join('')}</tr>`).join('\n');
  const figures = images.map((image) => `<figure><figcaption>${escape(image.title)}</figcaption><img alt="${escape(image.title)}" src="${image.dataUrl}"></figure>`).join('\n');
  const made = `${createdAt.toISOString().replace('T', ' ').replace(/\..*/, '')} UTC${version ? `, vantrel ${escape(version)}` : ''}`;
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>vantrel comparison</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d2430; background: #fff; }
table { border-collapse: collapse; margin: 12px 0; }
th, td { border: 1px solid #dcdfe4; padding: 4px 10px; }
td { text-align: right; font-variant-numeric: tabular-nums; }
th { text-align: left; font-weight: 600; }
td.best { font-weight: 700; background: #e3f4e5; }
.swatch { display: inline-block; width: 10px; height: 10px; border-radius: 2px; margin-right: 6px; }
figure { margin: 16px 0; }
figcaption { font-weight: 600; margin-bottom: 4px; }
img { max-width: 100%; border: 1px solid #dcdfe4; }
.note { color: #5b6575; }
</style>
</head>
<body>
<h1>vantrel comparison</h1>
<p class="note">Made ${made}. The better value is marked in the rows where better does not depend on the hand or the monitor.</p>
<table>
${head}
${rows}
</table>
<p class="note">${escape(rule)}</p>
${figures}
</body>
</html>
`;
}
