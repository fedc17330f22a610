// The page's line icons: Lucide shapes (licences in LICENSE beside this file), drawn exactly as
// lucide-react draws them, the same attributes and classes included ("lucide lucide-<name>" and
// one class for each former name), so stylesheets and tests that select them keep working. Only
// the icons the page shows are here; each is its shapes alone, so an icon costs a few bytes.
import { createElement, type ReactElement } from "react";

/** A path's "d", or another element with its numeric attributes. */
type Shape = string | [tag: "circle" | "line" | "rect", attributes: Record<string, number>];

export interface IconProps {
  /** Width and height in pixels; 24 by default. */
  size?: number;
  className?: string;
  /** The shapes' inside; only the outline is drawn by default. */
  fill?: string;
}

export type IconComponent = (props: IconProps) => ReactElement;

/** `names`: the icon's name, then its former names, separated by spaces. */
function icon(names: string, shapes: readonly Shape[]): IconComponent {
  const classes = `lucide lucide-${names.replaceAll(" ", " lucide-")}`;
  return ({ size = 24, className, fill = "none" }) =>
    createElement(
      "svg",
      {
        xmlns: "http://www.w3.org/2000/svg",
        width: size,
        height: size,
        viewBox: "0 0 24 24",
        fill,
        stroke: "currentColor",
        strokeWidth: 2,
        strokeLinecap: "round",
        strokeLinejoin: "round",
        className: className ? `${classes} ${className}` : classes,
        "aria-hidden": "true",
      },
      ...shapes.map((shape) =>
        typeof shape === "string"
          ? createElement("path", { d: shape })
          : createElement(shape[0], shape[1]),
      ),
    );
}

const RING: Shape = ["circle", { cx: 12, cy: 12, r: 10 }];
const SHEET_FOLD = "M14 2v5a1 1 0 0 0 1 1h5";
const SHEET: readonly Shape[] = [
  "M6 22a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.704.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2z",
  SHEET_FOLD,
];

export const Archive = icon("archive", [
  ["rect", { width: 20, height: 5, x: 2, y: 3, rx: 1 }],
  "M4 8v11a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8",
  "M10 12h4",
]);
export const Check = icon("check", ["M20 6 9 17l-5-5"]);
export const CircleAlert = icon("circle-exclamation-point alert-circle circle-alert", [
  RING,
  ["line", { x1: 12, x2: 12, y1: 8, y2: 12 }],
  ["line", { x1: 12, x2: 12.01, y1: 16, y2: 16 }],
]);
export const CircleCheck = icon("circle-check check-circle-2", [RING, "m16 9-5.5 5.5L8 12"]);
export const Clipboard = icon("clipboard", [
  ["rect", { width: 8, height: 4, x: 8, y: 2, rx: 1, ry: 1 }],
  "M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2",
]);
export const Clock3 = icon("clock-3", [RING, "M12 6v6h4"]);
export const CloudUpload = icon("cloud-upload upload-cloud", [
  "M12 13v8",
  "M5 16.75A7 7 0 1 1 15.71 9h1.79a4.5 4.5 0 0 1 1.5 8.742",
  "m9 16 3-3 3 3",
]);
export const CodeXml = icon("code-xml code-2", ["m18 16 4-4-4-4", "m6 8-4 4 4 4", "m14.5 4-5 16"]);
export const Copy = icon("copy", [
  ["rect", { width: 14, height: 14, x: 8, y: 8, rx: 2, ry: 2 }],
  "M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2",
]);
export const Ellipsis = icon("ellipsis more-horizontal", [
  ["circle", { cx: 12, cy: 12, r: 1 }],
  ["circle", { cx: 19, cy: 12, r: 1 }],
  ["circle", { cx: 5, cy: 12, r: 1 }],
]);
export const File = icon("file", SHEET);
export const FileCode2 = icon("file-code-corner file-code-2", [
  "M4 12.15V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.706.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2h-3.35",
  SHEET_FOLD,
  "m5 16-3 3 3 3",
  "m9 22 3-3-3-3",
]);
export const FileImage = icon("file-image", [
  ...SHEET,
  ["circle", { cx: 10, cy: 12, r: 2 }],
  "m20 17-1.296-1.296a2.41 2.41 0 0 0-3.408 0L9 22",
]);
export const FolderOpen = icon("folder-open", [
  "m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2",
]);
export const Info = icon("info", [RING, "M12 16v-4", "M12 8h.01"]);
export const Keyboard = icon("keyboard", [
  "M10 8h.01",
  "M12 12h.01",
  "M14 8h.01",
  "M16 12h.01",
  "M18 8h.01",
  "M6 8h.01",
  "M7 16h10",
  "M8 12h.01",
  ["rect", { width: 20, height: 16, x: 2, y: 4, rx: 2 }],
]);
export const Languages = icon("languages", [
  "m5 8 6 6",
  "m4 14 6-6 2-3",
  "M2 5h12",
  "M7 2h1",
  "m22 22-5-10-5 10",
  "M14 18h6",
]);
export const Link2 = icon("link-horizontal link-2", [
  "M9 17H7A5 5 0 0 1 7 7h2",
  "M15 7h2a5 5 0 1 1 0 10h-2",
  ["line", { x1: 8, x2: 16, y1: 12, y2: 12 }],
]);
export const LoaderCircle = icon("loader-circle loader-2", ["M21 12a9 9 0 1 1-6.219-8.56"]);
export const LogIn = icon("log-in", [
  "m10 17 5-5-5-5",
  "M15 12H3",
  "M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4",
]);
export const MessageCircle = icon("message-circle", [
  "M2.992 16.342a2 2 0 0 1 .094 1.167l-1.065 3.29a1 1 0 0 0 1.236 1.168l3.413-.998a2 2 0 0 1 1.099.092 10 10 0 1 0-4.777-4.719",
]);
export const Minus = icon("minus", ["M5 12h14"]);
export const MonitorCog = icon("monitor-cog", [
  "M12 17v4",
  "m14.305 7.53.923-.382",
  "m15.228 4.852-.923-.383",
  "m16.852 3.228-.383-.924",
  "m16.852 8.772-.383.923",
  "m19.148 3.228.383-.924",
  "m19.53 9.696-.382-.924",
  "m20.772 4.852.924-.383",
  "m20.772 7.148.924.383",
  "M22 13v2a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h7",
  "M8 21h8",
  ["circle", { cx: 18, cy: 6, r: 3 }],
]);
export const Plus = icon("plus", ["M5 12h14", "M12 5v14"]);
export const RefreshCw = icon("refresh-cw", [
  "M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8",
  "M21 3v5h-5",
  "M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16",
  "M8 16H3v5",
]);
export const RotateCcw = icon("rotate-ccw", [
  "M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8",
  "M3 3v5h5",
]);
export const Search = icon("search", ["m21 21-4.34-4.34", ["circle", { cx: 11, cy: 11, r: 8 }]]);
export const Settings = icon("settings", [
  "M9.671 4.136a2.34 2.34 0 0 1 4.659 0 2.34 2.34 0 0 0 3.319 1.915 2.34 2.34 0 0 1 2.33 4.033 2.34 2.34 0 0 0 0 3.831 2.34 2.34 0 0 1-2.33 4.033 2.34 2.34 0 0 0-3.319 1.915 2.34 2.34 0 0 1-4.659 0 2.34 2.34 0 0 0-3.32-1.915 2.34 2.34 0 0 1-2.33-4.033 2.34 2.34 0 0 0 0-3.831A2.34 2.34 0 0 1 6.35 6.051a2.34 2.34 0 0 0 3.319-1.915",
  ["circle", { cx: 12, cy: 12, r: 3 }],
]);
export const ShieldCheck = icon("shield-check", [
  "M20 13c0 5-3.5 7.5-7.66 8.95a1 1 0 0 1-.67-.01C7.5 20.5 4 18 4 13V6a1 1 0 0 1 1-1c2 0 4.5-1.2 6.24-2.72a1.17 1.17 0 0 1 1.52 0C14.51 3.81 17 5 19 5a1 1 0 0 1 1 1z",
  "m9 12 2 2 4-4",
]);
export const Square = icon("square", [["rect", { width: 18, height: 18, x: 3, y: 3, rx: 2 }]]);
export const Star = icon("star", [
  "M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.12 2.12 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 .294.904l-3.736 3.638a2.12 2.12 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-2.428a2.12 2.12 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.12 2.12 0 0 0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.12 2.12 0 0 0 1.597-1.16z",
]);
export const Trash2 = icon("trash trash-2", [
  "M10 11v6",
  "M14 11v6",
  "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6",
  "M3 6h18",
  "M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2",
]);
export const TriangleAlert = icon("triangle-exclamation-point alert-triangle triangle-alert", [
  "m21.73 18-8-14a2 2 0 0 0-3.48 0l-8 14A2 2 0 0 0 4 21h16a2 2 0 0 0 1.73-3",
  "M12 9v4",
  "M12 17h.01",
]);
export const Unplug = icon("unplug", [
  "m19 5 3-3",
  "m2 22 3-3",
  "M6.3 20.3a2.4 2.4 0 0 0 3.4 0L12 18l-6-6-2.3 2.3a2.4 2.4 0 0 0 0 3.4Z",
  "M7.5 13.5 10 11",
  "M10.5 16.5 13 14",
  "m12 6 6 6 2.3-2.3a2.4 2.4 0 0 0 0-3.4l-2.6-2.6a2.4 2.4 0 0 0-3.4 0Z",
]);
export const UserRound = icon("user-round user-2", [
  ["circle", { cx: 12, cy: 8, r: 5 }],
  "M20 21a8 8 0 0 0-16 0",
]);
export const Zap = icon("zap", [
  "M15.914 4a1.5 1.5 0 0 0-2.474-1.561l-9 9A1.5 1.5 0 0 0 5.5 14h4.002a.5.5 0 0 1 .471.666L8.086 20a1.5 1.5 0 0 0 2.475 1.56l9-9A1.5 1.5 0 0 0 18.5 10h-3.997a.5.5 0 0 1-.472-.667z",
]);
export const X = icon("x", ["M18 6 6 18", "m6 6 12 12"]);
