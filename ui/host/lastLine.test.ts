import { describe, expect, it } from "vitest";
import { lastLineOf } from "./lastLine";

const ESC = "\x1b";

describe("lastLineOf", () => {
  it.each([
    [
      "title, colour, text, reset, CR LF and a short prompt",
      `${ESC}]0;claude${"\x07"}${ESC}[32mBuilding project${ESC}[0m\r\n> `,
      "Building project",
    ],
    ["a bold sequence splits the line", `Done${ESC}[1mbuilding`, "building"],
    ["title ended by ESC backslash", `${ESC}]2;Working hard${ESC}\\Compiling sources\n`, "Compiling sources"],
    ["pieces of two letters or digits only never qualify", "ok\n12 34 56\n", ""],
    ["short and digit-only pieces fall back to an earlier line", "Reading files\nok\n  100 %  \n", "Reading files"],
    ["three letters in a row are needed", "a1b2c3d4\nrun tests\n", "run tests"],
    ["ESC 7 becomes a break; the 7 starts the next piece", `Saving state${ESC}7abc`, "7abc"],
    ["ESC 7 before a short piece leaves the earlier line", `Saving state${ESC}7ab`, "Saving state"],
    ["colon parameters are not a control sequence", `${ESC}[38:5:196mRed words`, "38:5:196mRed words"],
    ["white space runs collapse, Unicode spaces included", "Thinking\t\u00a0 about\u2003it  \n", "Thinking about it"],
    ["cursor movement separates screen cells", `Tokens${ESC}[5;10HApplying patch`, "Applying patch"],
    ["private mode sequences vanish", `${ESC}[?25lLoading modules${ESC}[?25h`, "Loading modules"],
    ["an unterminated title keeps its text after ESC ]", `${ESC}]0;still arriving`, "0;still arriving"],
    ["empty output", "", ""],
  ])("%s", (_name, output, expected) => {
    expect(lastLineOf(output)).toBe(expected);
  });

  it("reads only the last 4000 characters", () => {
    expect(lastLineOf("Early line\n" + "x".repeat(3999))).toBe("x".repeat(3999));
    expect(lastLineOf("Early line\n" + " 1".repeat(2000))).toBe("");
  });
});
