// Arrow-key movement through a row of choices, wrapping at both ends.

export function stepChoice<T>(values: readonly T[], current: T, key: string): T | null {
  const delta = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
  if (delta === 0 || values.length === 0) return null;
  const at = values.indexOf(current);
  // A value that is not among the options starts from the first one.
  const from = at < 0 ? 0 : at;
  return values[(from + delta + values.length) % values.length];
}
