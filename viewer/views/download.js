// Handing a file the page made to the browser as a download, named for the moment it was made.

export function download(blob, extension) {
  const stamp = new Date().toISOString().replace(/[:T]/g, '-').replace(/\..*/, '');
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `vantrel-${stamp}.${extension}`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}
