// Agent-like terminal output for the terminal benchmarks: colours, bold, a diff marker and plain
// words on every line, CRLF line ends, at least `bytes` long.
export function colouredText(bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line =
      `\x1b[32m+\x1b[0m \x1b[1;34mstep ${i}\x1b[0m compiling \x1b[33mmodule_${i % 97}.luau\x1b[0m ` +
      `with \x1b[2msome words in it\x1b[0m and a \x1b[31mwarning\x1b[0m at line ${i % 400}\r\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join("");
}
