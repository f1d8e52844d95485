// A uPlot plugin that marks where one connection's records end and the next one's begin (a
// reconnect): a vertical line at each break on a time plot. `getSeconds()` gives the breaks on
// the plot's time axis; a mark of another kind is given as {seconds, label}.

export function breakMarks(getSeconds, color) {
  return {
    hooks: {
      draw: (u) => {
        const { ctx } = u;
        const { left, top, width, height } = u.bbox;
        ctx.save();
        ctx.strokeStyle = color;
        ctx.fillStyle = color;
        ctx.lineWidth = 2 * devicePixelRatio;
        ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
        ctx.textBaseline = 'bottom';
        for (const mark of getSeconds()) {
          const seconds = mark.seconds ?? mark;
          const x = Math.round(u.valToPos(seconds, 'x', true));
          if (!(x >= left && x <= left + width)) continue;
          ctx.beginPath();
          ctx.moveTo(x, top);
          ctx.lineTo(x, top + height);
          ctx.stroke();
          ctx.fillText(mark.label ?? 'reconnected', x + 4, top + height - 2);
        }
        ctx.restore();
      },
    },
  };
}
