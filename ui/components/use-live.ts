// Async work started by a component must not touch it once it has gone, nor once it shows
// something else: the answer of a request that outlives its view, or the record it was asked for,
// is dropped.
import { useEffect, useState } from 'preact/hooks';

export interface Live {
  /** True while the component is on screen: for work whose answers all count (an upload, a save). */
  (): boolean;
  /**
   * Starts a run of work that a later run replaces (the load of what is shown, a reload, a new
   * search): its check is true while the component is on screen and no later run of this `Live`
   * has started. An effect that starts one each time it runs drops the answers for what it showed
   * before. Work of another kind takes a `Live` of its own.
   */
  latest(): () => boolean;
}

function createLive(): [Live, () => void] {
  let on = true;
  let newest: object | null = null;
  const live = Object.assign(() => on, {
    latest() {
      const run = {};
      newest = run;
      return () => on && newest === run;
    },
  });
  return [live, () => void (on = false)];
}

/** The component's `Live`: one for its whole life, ended when it leaves the screen. */
export function useLive(): Live {
  const [[live, end]] = useState(createLive);
  useEffect(() => end, [end]);
  return live;
}
