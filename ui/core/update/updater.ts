// The update flow's state machine; built with the update bar.
export type UpdateState = { kind: "idle" };

export function getUpdateState(): UpdateState {
  return { kind: "idle" };
}

export function subscribeUpdates(_listener: (state: UpdateState) => void): () => void {
  return () => undefined;
}

export async function checkForUpdate(_silent = false): Promise<void> {}

export async function installUpdate(): Promise<void> {}

export function startUpdateScheduler(): () => void {
  return () => undefined;
}
