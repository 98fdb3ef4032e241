// Line icons on a 16-unit grid, stroked in the current text colour.

import type { JSX } from "preact";

const PATHS = {
  capture:
    "M2 5.5V3.5A1.5 1.5 0 0 1 3.5 2H5.5M10.5 2h2A1.5 1.5 0 0 1 14 3.5v2M14 10.5v2a1.5 1.5 0 0 1-1.5 1.5h-2M5.5 14h-2A1.5 1.5 0 0 1 2 12.5v-2M5 6.5h6M5 9.5h4",
  stack:
    "M3 5.5h10M3 8h10M3 10.5h10M4.5 3h7a1.5 1.5 0 0 1 1.5 1.5v7a1.5 1.5 0 0 1-1.5 1.5h-7A1.5 1.5 0 0 1 3 11.5v-7A1.5 1.5 0 0 1 4.5 3z",
  settings:
    "M8 10a2 2 0 1 0 0-4 2 2 0 0 0 0 4zM8 1.75v1.5M8 12.75v1.5M1.75 8h1.5M12.75 8h1.5M3.6 3.6l1.05 1.05M11.35 11.35l1.05 1.05M3.6 12.4l1.05-1.05M11.35 4.65l1.05-1.05",
  message:
    "M3.5 2.75h9A1.75 1.75 0 0 1 14.25 4.5v5.5a1.75 1.75 0 0 1-1.75 1.75H7l-3.25 2.5v-2.5h-.25A1.75 1.75 0 0 1 1.75 10V4.5A1.75 1.75 0 0 1 3.5 2.75z",
  check: "M3 8.5l3.25 3.25L13 5",
  checkCircle: "M8 14.25A6.25 6.25 0 1 0 8 1.75a6.25 6.25 0 0 0 0 12.5zM5.25 8.25l1.9 1.9 3.6-3.9",
  trash:
    "M2.75 4.25h10.5M6.25 4.25V2.75h3.5v1.5M4.25 4.25l.6 8.6a1.25 1.25 0 0 0 1.25 1.15h3.8a1.25 1.25 0 0 0 1.25-1.15l.6-8.6M6.75 7v4.25M9.25 7v4.25",
  search: "M7 12.25A5.25 5.25 0 1 0 7 1.75a5.25 5.25 0 0 0 0 10.5zM10.75 10.75l3.5 3.5",
  close: "M4 4l8 8M12 4l-8 8",
  pin: "M6 2.25h4M7 2.25v4L4.75 9h6.5L9 6.25v-4M8 9v4.75",
  plus: "M8 3v10M3 8h10",
  up: "M4 10l4-4 4 4",
  down: "M4 6l4 4 4-4",
  alert: "M8 2.25l6.25 11H1.75zM8 6.5v3M8 11.5v.01",
  download: "M8 2.25v8M4.75 7l3.25 3.25L11.25 7M2.75 13.25h10.5",
  shield: "M8 1.75l5.25 2v4c0 3.25-2.25 5.5-5.25 6.5-3-1-5.25-3.25-5.25-6.5v-4zM5.75 8l1.6 1.6 2.9-3.1",
  external: "M9.25 2.75h4v4M13.25 2.75L7.5 8.5M11.75 9.5v2.75a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1h2.75",
  arrowRight: "M2.75 8h10.5M9 3.75L13.25 8 9 12.25",
  layers: "M8 2l6 3.25-6 3.25-6-3.25zM2 8l6 3.25L14 8M2 10.75L8 14l6-3.25",
  file: "M4 1.75h5l3.25 3.25v8.25a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V2.75a1 1 0 0 1 1-1zM9 1.75V5h3.25M5.5 8.25h5M5.5 10.75h3.5",
  wand: "M2.25 13.75l7.5-7.5M9 3.25V1.75M12.75 7V5.5M11.5 3.5l1-1M8.5 6.5l1 1M13 4.5l1.25-.25",
} as const;

export type IconName = keyof typeof PATHS;

export const ICON_NAMES = Object.keys(PATHS) as IconName[];

export interface IconProps {
  name: IconName;
  size?: number;
  label?: string;
  class?: string;
}

export function Icon({ name, size = 16, label, class: className }: IconProps): JSX.Element {
  return (
    <svg
      class={className ? `icon ${className}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : "true"}
      focusable="false"
      data-icon={name}
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
