import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import local from "./eslint-rules/layers.js";

export default tseslint.config(
  { ignores: ["dist/", "build*/", "node_modules/", "host/", ".tools/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["ui/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, local },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A rest pattern drops the named fields on purpose.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
      // The page's folders, top to bottom; see eslint-rules/layers.js.
      "local/layers": [
        "error",
        {
          root: "ui",
          order: [["app"], ["features"], ["workflows"], ["chrome", "layout"], ["kit"], ["state"], ["host"]],
          testSupport: ["testing"],
        },
      ],
    },
  },
  {
    files: ["**/*.{js,mjs}"],
    languageOptions: { globals: globals.node },
  },
  {
    // Browser tests and benchmarks hand functions to the page to run there.
    files: ["tests/**/*.{js,mjs}", "bench/**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
