// Marks on the page's timeline (performance marks, relative to the window's navigation start)
// for the way from start-up to the first page drawn; the page benchmark reads them. Only the
// first document's way is marked.
let done = false;

export function markStartup(name: string): void {
  if (done) return;
  performance.mark(`startup:${name}`);
  if (name === "page-ready") done = true;
}
