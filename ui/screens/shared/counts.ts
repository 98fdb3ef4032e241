// Counts in sentences: "1 word", "3 words".

export function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function wordsText(count: number): string {
  return counted(count, "word", "words");
}
