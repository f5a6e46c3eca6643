CREATE OR REPLACE FUNCTION MakeDeveloperKeyUpperValid(devKey varchar) RETURNS varchar
  LANGUAGE sql IMMUTABLE AS $$
-- The developer key of an element's name, as the upgrade chain's own function derives it: letters a to z
-- and A to Z, digits and the characters - _ ! ~ * ( ) and the apostrophe are kept, a blank becomes "_",
-- every other character (accented letters, tabs, other punctuation) is dropped; an empty result is
-- 'ELEMENT'; the key is the first 100 characters, in upper case. A null name gives 'ELEMENT' as well.
-- It exists only while the upgrade chain runs: the chain creates it and drops it again.
-- One expression, so that the planner puts it in place of the call and a copy derives each row's key
-- without a function call; the kept characters are listed one by one, so that no collation's idea of a
-- range of letters can change them.
SELECT upper(substr(coalesce(nullif(regexp_replace(translate(devKey, ' ', '_'),
  '[^abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_!~*()''-]', '', 'g'), ''), 'ELEMENT'),
  1, 100))::varchar
$$
