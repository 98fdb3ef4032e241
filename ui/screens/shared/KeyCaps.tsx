import { formatAccelerator } from "./accelerator";

export interface KeyCapsProps {
  accelerator: string;
  os: string | undefined;
  variant?: "ghost" | "on-accent";
}

export function KeyCaps({ accelerator, os, variant }: KeyCapsProps) {
  return (
    <span
      class={variant ? `keycaps keycaps-${variant}` : "keycaps"}
      role="img"
      aria-label={accelerator.replace(/\+/g, " ")}
    >
      {formatAccelerator(accelerator, os).map((label, i) => (
        <kbd key={i} class="keycap" aria-hidden="true">
          {label}
        </kbd>
      ))}
    </span>
  );
}
