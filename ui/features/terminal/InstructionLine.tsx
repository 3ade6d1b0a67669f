import { useState, type KeyboardEvent } from "react";
import { handle, providerColor, type Agent } from "../../state/model";
import type { SessionClient } from "../../host/sessionClient";
import { useSessions } from "../../state/pageTools";
import { emptyHistory, newer, older, remember, type History } from "./history";

export interface InstructionLineProps {
  agent: Agent | undefined;
  client?: SessionClient;
}

/** Sends one typed line to the selected agent's session. Its history is shared by all agents. */
export function InstructionLine({ agent, client: given }: InstructionLineProps) {
  const client = useSessions(given);
  const [text, setText] = useState("");
  const [history, setHistory] = useState<History>(emptyHistory);
  const disabled = !agent || !agent.live.running;

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input method's composition is not a send.
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter") {
      e.preventDefault();
      if (!agent || text.trim() === "") return;
      client.write(agent.live.sessionId, `${text}\r`);
      setHistory(remember(history, text));
      setText("");
      return;
    }
    const step = e.key === "ArrowUp" ? older(history) : e.key === "ArrowDown" ? newer(history) : null;
    if (!step) return;
    e.preventDefault();
    setHistory(step.history);
    setText(step.text);
  };

  return (
    <div className="instr">
      <label className="instr-row">
        <span className="instr-prompt" aria-hidden>
          &gt;
        </span>
        <input
          className="instr-input"
          value={text}
          disabled={disabled}
          placeholder={agent ? "send an instruction" : "select an agent first"}
          aria-label={agent ? `Instruction for ${handle(agent)}` : "Instruction"}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
      </label>
      <div className="instr-hint">
        {agent ? (
          <>
            <span>
              to <span style={{ color: providerColor(agent.provider) }}>{handle(agent)}</span>
            </span>
            <span className="instr-extra">enter to send</span>
            <span className="instr-extra">/help for commands</span>
            <span className="instr-where">sent to the real session</span>
          </>
        ) : (
          <span>no agent selected</span>
        )}
      </div>
    </div>
  );
}
