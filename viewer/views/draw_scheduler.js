// When the page's plots are drawn: drawing is most of the main thread's work, so a plot is drawn
// only when its data changed, only while it is on screen and the page is visible, at most one plot
// per animation frame (so no frame waits for ten), and a histogram at most once a second (its bars
// barely move between snapshots). A plot whose new data arrived while it could not be drawn keeps
// only its latest, drawn once it is seen. Pure: the page's animation frames, visibility and clock
// come in through frame().

export const HISTOGRAM_MILLIS = 1000;

export class DrawScheduler {
  // wake(delayMillis): asks for an animation frame in delayMillis or so (requestAnimationFrame on
  // the page, after a timer when not 0), called when there is something to draw and none was
  // asked for: no frame is asked for while nothing can be drawn.
  constructor(wake = () => {}) {
    this.wake = wake;
    this.plots = new Map(); // name -> {draw, histogram, onScreen, drawnAtMillis}
    this.asked = false;
    this.pageVisible = true;
  }

  // A plot known by `name`: `histogram` ones are drawn at most once in HISTOGRAM_MILLIS.
  add(name, { histogram = false, onScreen = true } = {}) {
    this.plots.set(name, { draw: null, histogram, onScreen, drawnAtMillis: -Infinity });
  }

  // New data for plot `name`: draw() draws it; an earlier draw not done yet is dropped.
  want(name, draw) {
    this.plots.get(name).draw = draw;
    this.ask();
  }

  seen(name, onScreen) {
    this.plots.get(name).onScreen = onScreen;
    if (onScreen) this.ask();
  }

  visible(pageVisible) {
    this.pageVisible = pageVisible;
    if (pageVisible) this.ask();
  }

  ask(delayMillis = 0) {
    if (this.asked || !this.pageVisible) return;
    this.asked = true;
    this.wake(delayMillis);
  }

  // The plot to draw now, or null: waiting ones that can be drawn, the one waiting longest first.
  next(nowMillis) {
    if (!this.pageVisible) return null;
    let chosen = null;
    for (const [name, plot] of this.plots) {
      if (!plot.draw || !plot.onScreen) continue;
      if (plot.histogram && nowMillis - plot.drawnAtMillis < HISTOGRAM_MILLIS) continue;
      if (!chosen || plot.drawnAtMillis < chosen[1].drawnAtMillis) chosen = [name, plot];
    }
    return chosen ? chosen[0] : null;
  }

  // One animation frame: draws at most one plot; asks for the next frame while any can be drawn,
  // or for one when a histogram held back by its second is due. Returns the name drawn.
  frame(nowMillis) {
    this.asked = false;
    const name = this.next(nowMillis);
    if (name !== null) {
      const plot = this.plots.get(name);
      const { draw } = plot;
      plot.draw = null;
      plot.drawnAtMillis = nowMillis;
      draw();
    }
    let due = Infinity;
    for (const p of this.plots.values()) {
      if (p.draw && p.onScreen) due = Math.min(due, p.histogram ? Math.max(0, p.drawnAtMillis + HISTOGRAM_MILLIS - nowMillis) : 0);
    }
    if (due < Infinity) this.ask(due);
    return name;
  }
}
