import { useId } from "react";

const KEY_SPLINES = ".33,.66,.66,1;.33,0,.66,.33";

/** Three bouncing dots, animated by the image itself; each instance chains its own animations. */
export function MessageLoading() {
  const instance = useId().replace(/[^A-Za-z0-9_]/g, "");
  const first = `spinner_qFRN_${instance}`;
  const last = `spinner_OcgL_${instance}`;
  const dot = (cx: number, begin: string, id?: string) => (
    <circle cx={cx} cy={12} r={2} fill="currentColor">
      <animate
        id={id}
        begin={begin}
        attributeName="cy"
        calcMode="spline"
        dur="0.6s"
        values="12;6;12"
        keySplines={KEY_SPLINES}
      />
    </circle>
  );
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" xmlns="http://www.w3.org/2000/svg" className="text-foreground" aria-label="Writing">
      {dot(4, `0;${last}.end+0.25s`, first)}
      {dot(12, `${first}.begin+0.1s`)}
      {dot(20, `${first}.begin+0.2s`, last)}
    </svg>
  );
}
