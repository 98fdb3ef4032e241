// The model-call convention shared by structuring, the cleaners and document
// import: the chat template, the fixed arguments of the completion program and
// the clean-up of its output.

/** What the native model runner takes: a templated prompt, compact schema JSON and flags. */
export interface ModelRequest {
  prompt: string;
  schema: string;
  args: string[];
}

/** The native runner (the bridge's runLlama): answers the model's raw output text. */
export type ModelRunner = (prompt: string, schema: string, args: string[]) => Promise<string>;

export interface ModelCallOptions {
  user: string;
  system?: string;
  schema: object;
  temperature?: number;
  seed?: number;
  maxTokens?: number;
}

/** Sampling settings a caller may override on a prepared request. */
export type SamplingOptions = Partial<Pick<ModelCallOptions, "temperature" | "seed" | "maxTokens">>;

export const LAYOUT_SYSTEM_PROMPT =
  "You are a precise document layout tool. You only group and classify given lines. You never write text.";

export const CONTEXT_SIZE = 8192;

export function chatPrompt(system: string, user: string): string {
  return [
    "<|im_start|>system",
    system + "<|im_end|>",
    "<|im_start|>user",
    user + "<|im_end|>",
    "<|im_start|>assistant",
    "",
  ].join("\n");
}

// The shortest decimal form: 0, 0.3, 1, 2048 (negative zero written as 0).
function shortNumber(value: number): string {
  return String(value);
}

export function modelCall(options: ModelCallOptions): ModelRequest {
  const system = options.system ?? LAYOUT_SYSTEM_PROMPT;
  const temperature = options.temperature ?? 0;
  const seed = options.seed ?? 1;
  const maxTokens = options.maxTokens ?? 2048;
  return {
    prompt: chatPrompt(system, options.user),
    schema: JSON.stringify(options.schema),
    args: [
      "--temp",
      shortNumber(temperature),
      "-s",
      shortNumber(seed),
      "-n",
      shortNumber(maxTokens),
      "-c",
      String(CONTEXT_SIZE),
      "-no-cnv",
      "--no-display-prompt",
      "--simple-io",
      "--no-warmup",
    ],
  };
}

const END_MARKER = "[end of text]";

/** Trims the answer and cuts the completion program's end marker off. */
export function cleanModelOutput(text: string): string {
  let out = text.trim();
  if (out.endsWith(END_MARKER)) out = out.slice(0, -END_MARKER.length).trim();
  return out;
}
