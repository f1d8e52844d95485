// The program's notices on the page: /status.json read once a second (only from the program that
// served the page), its notices (status_notices.js) shown under the header, and the events among
// them marked on the time plots.

import { StatusNotices } from './status_notices.js';

const READ_MILLIS = 1000;

export class StatusView {
  constructor(container) {
    this.container = container;
    this.notices = new StatusNotices();
    this.shown = [];
    this.marked = []; // [{atUnixMs, label}]
    this.onStatus = () => {}; // each reading, as the program gave it
  }

  start() {
    const read = async () => {
      try {
        const response = await fetch('/status.json', { cache: 'no-store' });
        // A program without the file (an older one) has nothing to say: ask no more.
        if (response.status === 404) return;
        if (response.ok) {
          const status = await response.json();
          this.onStatus(status);
          this.show(this.notices.take(status, Date.now()));
        }
      } catch {
        // the program is away: its notices stay until it answers again
      }
      setTimeout(read, READ_MILLIS);
    };
    read();
  }

  show(notices) {
    this.marked = notices.filter((n) => n.atUnixMs !== undefined).map((n) => ({ atUnixMs: n.atUnixMs, label: 'hook reinstalled' }));
    const texts = notices.map((n) => n.text);
    if (texts.join('\n') === this.shown.join('\n')) return;
    this.shown = texts;
    this.container.replaceChildren(...texts.map((text) => {
      const line = document.createElement('div');
      line.className = 'banner notice';
      line.textContent = text;
      return line;
    }));
  }

  // The events' marks on a live snapshot's time axis, placed by the wall clock: the newest record
  // drawn is taken as just received (to within a batch or two).
  marks(snapshot, nowMillis = Date.now()) {
    return this.marked.map(({ atUnixMs, label }) => ({ seconds: snapshot.endSeconds - (nowMillis - atUnixMs) / 1000, label }));
  }
}
