// CodeMirror, loaded only when a file or a diff is first shown: the first screen does not carry it.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { lua } from "@codemirror/legacy-modes/mode/lua";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import { yaml } from "@codemirror/legacy-modes/mode/yaml";
import { json } from "@codemirror/lang-json";
import { markdown } from "@codemirror/lang-markdown";
import { MergeView, unifiedMergeView } from "@codemirror/merge";
import type { CodeLanguage } from "./language";

const highlight = HighlightStyle.define([
  { tag: [tags.keyword, tags.controlKeyword, tags.definitionKeyword, tags.moduleKeyword], color: "#d97757" },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: "#8db86f" },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: "#d9a74a" },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "#7d746b", fontStyle: "italic" },
  { tag: [tags.propertyName, tags.attributeName], color: "#8aa3c4" },
  { tag: [tags.function(tags.variableName), tags.standard(tags.variableName)], color: "#a3a7c4" },
  { tag: [tags.heading], color: "#d97757", fontWeight: "600" },
  { tag: [tags.emphasis], fontStyle: "italic" },
  { tag: [tags.strong], fontWeight: "600" },
  { tag: [tags.link, tags.url], color: "#8aa3c4", textDecoration: "underline" },
  { tag: [tags.operator, tags.punctuation], color: "#b8afa4" },
]);

const look = EditorView.theme(
  {
    "&": { height: "100%", backgroundColor: "transparent", color: "var(--fg)", fontSize: "12px" },
    ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.55" },
    ".cm-gutters": { backgroundColor: "transparent", color: "var(--fg-3, #7d746b)", border: "none" },
    ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "transparent" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground": {
      backgroundColor: "rgba(217, 119, 87, 0.25)",
    },
    ".cm-changedLine": { backgroundColor: "rgba(141, 184, 111, 0.10)" },
    ".cm-changedText": { backgroundColor: "rgba(141, 184, 111, 0.28)" },
    ".cm-deletedChunk": { backgroundColor: "rgba(212, 106, 92, 0.12)" },
    ".cm-deletedChunk .cm-deletedText, del": { backgroundColor: "rgba(212, 106, 92, 0.30)" },
    ".cm-merge-a .cm-changedLine": { backgroundColor: "rgba(212, 106, 92, 0.12)" },
    ".cm-merge-a .cm-changedText": { backgroundColor: "rgba(212, 106, 92, 0.30)" },
  },
  { dark: true },
);

function languageSupport(language: CodeLanguage | null): Extension {
  switch (language) {
    case "lua":
      return StreamLanguage.define(lua);
    case "toml":
      return StreamLanguage.define(toml);
    case "yaml":
      return StreamLanguage.define(yaml);
    case "json":
      return json();
    case "markdown":
      return markdown();
    default:
      return [];
  }
}

/** Selected lines of the newer text, 1-based; null while nothing is selected. */
export type LineSelection = { from: number; to: number } | null;

function base(language: CodeLanguage | null, onLines?: (lines: LineSelection) => void): Extension[] {
  const extensions: Extension[] = [
    lineNumbers(),
    // Read-only but focusable, so lines can be selected from the keyboard too.
    EditorState.readOnly.of(true),
    look,
    syntaxHighlighting(highlight),
    languageSupport(language),
  ];
  if (onLines) {
    extensions.push(
      EditorView.updateListener.of((update) => {
        if (!update.selectionSet) return;
        const { from, to, empty } = update.state.selection.main;
        const doc = update.state.doc;
        onLines(empty ? null : { from: doc.lineAt(from).number, to: doc.lineAt(Math.max(from, to - 1)).number });
      }),
    );
  }
  return extensions;
}

export interface Mounted {
  destroy(): void;
}

export function mountViewer(parent: HTMLElement, text: string, language: CodeLanguage | null, line = 0): Mounted {
  const view = new EditorView({ parent, state: EditorState.create({ doc: text, extensions: base(language) }) });
  // A line past the end (the file changed since it was named) shows the last one.
  if (line > 0) {
    const at = view.state.doc.line(Math.min(line, view.state.doc.lines));
    view.dispatch({
      selection: { anchor: at.from, head: at.to },
      effects: EditorView.scrollIntoView(at.from, { y: "center" }),
    });
  }
  return { destroy: () => view.destroy() };
}

export interface DiffOptions {
  oldText: string;
  newText: string;
  language: CodeLanguage | null;
  sideBySide: boolean;
  onLines?: (lines: LineSelection) => void;
}

export function mountDiff(parent: HTMLElement, options: DiffOptions): Mounted {
  const { oldText, newText, language, sideBySide, onLines } = options;
  if (sideBySide) {
    const merge = new MergeView({
      parent,
      a: { doc: oldText, extensions: base(language) },
      b: { doc: newText, extensions: base(language, onLines) },
      highlightChanges: true,
      gutter: true,
    });
    return { destroy: () => merge.destroy() };
  }
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: newText,
      extensions: [
        ...base(language, onLines),
        unifiedMergeView({ original: oldText, mergeControls: false, highlightChanges: true, gutter: true }),
      ],
    }),
  });
  return { destroy: () => view.destroy() };
}
