// Keeps the page's folders in their order: a file may import only from folders below its own.
// Folders on one level are independent of each other, and so are the feature folders, so the
// folder graph cannot hold a cycle. Support folders for tests may be imported by tests only.
import path from "node:path";

const TEST_FILE = /\.test\.[cm]?[jt]sx?$/;

/** The folder a file belongs to for layering: "features/agents", "state", ... or null outside the root. */
function folderOf(file, root) {
  const inside = path.relative(root, file);
  if (inside.startsWith("..") || path.isAbsolute(inside)) return null;
  const parts = inside.split(path.sep);
  if (parts.length < 2) return null;
  return parts[0] === "features" && parts.length > 2 ? `features/${parts[1]}` : parts[0];
}

export const layers = {
  meta: {
    type: "problem",
    docs: { description: "imports point only down the page's folder order" },
    schema: [
      {
        type: "object",
        properties: {
          root: { type: "string" },
          order: { type: "array", items: { type: "array", items: { type: "string" } } },
          testSupport: { type: "array", items: { type: "string" } },
        },
        required: ["root", "order"],
        additionalProperties: false,
      },
    ],
    messages: {
      up: "{{from}} may not import from {{to}}: it sits above or beside it in the folder order ({{order}})",
      unknown: "{{folder}} is not in the folder order ({{order}}); place the file in one of its folders",
      testOnly: "{{to}} holds test support and may be imported only by tests",
    },
  },
  create(context) {
    const { root: rootOption, order, testSupport = [] } = context.options[0];
    const root = path.resolve(context.cwd, rootOption);
    const levelOf = (folder) => {
      const top = folder.split("/")[0];
      return order.findIndex((level) => level.includes(top));
    };
    const file = context.filename;
    const from = folderOf(file, root);
    if (from === null) return {};
    const orderText = order.map((level) => level.join(" | ")).join(" > ");
    const isTest = TEST_FILE.test(file);

    function check(node, source) {
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const to = folderOf(path.resolve(path.dirname(file), source), root);
      if (to === null || to === from) return;
      if (testSupport.includes(to)) {
        if (!isTest && !testSupport.includes(from)) context.report({ node, messageId: "testOnly", data: { to } });
        return;
      }
      if (testSupport.includes(from)) return;
      const fromLevel = levelOf(from);
      const toLevel = levelOf(to);
      if (fromLevel < 0) {
        context.report({ node, messageId: "unknown", data: { folder: from, order: orderText } });
        return;
      }
      if (toLevel < 0) {
        context.report({ node, messageId: "unknown", data: { folder: to, order: orderText } });
        return;
      }
      if (toLevel <= fromLevel) context.report({ node, messageId: "up", data: { from, to, order: orderText } });
    }

    return {
      ImportDeclaration: (node) => check(node.source, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node.source, node.source.value),
      ExportAllDeclaration: (node) => check(node.source, node.source.value),
      ImportExpression: (node) => node.source.type === "Literal" && check(node.source, node.source.value),
      TSImportType: (node) => {
        const literal = node.source ?? node.argument?.literal;
        if (literal?.type === "Literal") check(literal, literal.value);
      },
      // vi.mock("../x") names a module as surely as an import does.
      "CallExpression[callee.property.name='mock'] > Literal:first-child": (node) => check(node, node.value),
    };
  },
};

export default { rules: { layers } };
