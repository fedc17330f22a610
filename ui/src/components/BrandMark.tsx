import type { SVGProps } from "react";

/** The product mark: a hexagon with an arrow dropping into it. */
export function BrandMark({ className, ...rest }: SVGProps<SVGSVGElement>) {
  return (
    <svg
      viewBox="0 0 32 32"
      fill="none"
      aria-hidden="true"
      className={className ? `brand-mark ${className}` : "brand-mark"}
      {...rest}
    >
      <path
        d="M6.5 9.25 16 4l9.5 5.25v11.5L16 26l-9.5-5.25V9.25Z"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinejoin="round"
      />
      <path
        className="brand-mark__arrow"
        d="m11.5 13.5 4.5 4.25 4.5-4.25M16 8.5v9.25"
        strokeWidth={2.2}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
