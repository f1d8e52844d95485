// The browser's renderer processes, found from /proc: its descendants that have a compositor
// thread. Linux only, as the page benchmarks are.

import { readdirSync, readFileSync } from 'node:fs';

export function rendererPids(browserPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const renderers = [];
  const pending = [browserPid];
  while (pending.length) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    const compositor = tasks.some((task) => {
      try { return readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() === 'Compositor'; } catch { return false; }
    });
    if (compositor) renderers.push(pid);
  }
  return renderers;
}
