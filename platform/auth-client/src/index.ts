export {
  Clerk,
  frontendApiFromPublishableKey,
  type ClerkLogger,
  type ClerkOptions,
  type ClerkState,
  type ClerkStateJSON,
  type ClerkTransport,
  type ClientResource,
  type EmailAddress,
  type GetTokenOptions,
  type OrganizationMembershipResource,
  type OrganizationResource,
  type PaginatedResponse,
  type SessionResource,
  type SignInResource,
  type SignUpResource,
  type UserResource,
} from "./clerk.ts";
export { ClerkAPIResponseError, isClerkAPIResponseError } from "./errors.ts";
export { ClerkProvider, useAuth, useClerk, useOrganizationList, useSession, useUser } from "./react.tsx";
export { AUTH_STATE_EVENT, createBridgedClerk, initClerk, type AuthStateAnnouncement, type DesktopPageInterface, type InitClerkOptions } from "./bridge.ts";
export type {
  ApiErrorJSON,
  ClientJSON,
  EmailAddressJSON,
  OrganizationJSON,
  OrganizationMembershipJSON,
  SessionJSON,
  SignInJSON,
  SignUpJSON,
  UserJSON,
  VerificationJSON,
} from "./json.ts";
