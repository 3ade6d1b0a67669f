// How far into each session's output some terminal view of this page has already parsed. The
// terminal queries in that part (cursor position, device attributes) were answered back then; a
// later view that replays them must not answer again, or the program would read the stale replies
// as typed input. Queries the program sent while no view was open still get their answer.
import type { SessionClient } from "../../host/sessionClient";

export interface SessionStream {
  /** Characters received so far, counted from when the page first showed the session. */
  total: number;
  /** Position up to which a view has parsed the output. */
  shown: number;
}

const byClient = new WeakMap<SessionClient, Map<string, SessionStream>>();

export function sessionStream(client: SessionClient, id: string): SessionStream {
  let streams = byClient.get(client);
  if (!streams) {
    streams = new Map();
    byClient.set(client, streams);
  }
  let stream = streams.get(id);
  if (!stream) {
    const created: SessionStream = { total: client.buffer(id).length, shown: 0 };
    // Never holds a chunk, so it costs the session's pacing nothing.
    client.onData(id, (chunk) => void (created.total += chunk.length));
    streams.set(id, created);
    stream = created;
  }
  return stream;
}

/** How many leading characters of a replay of the current buffer were already shown. */
export function answeredPart(stream: SessionStream, replayLength: number): number {
  const start = stream.total - replayLength;
  return Math.min(replayLength, Math.max(0, stream.shown - start));
}
